// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chat: short lines between the players on one screen, and the log.
// Texts here are CP932 unless said otherwise.
#include <cstddef>
#include <string>
#include <string_view>

#include "record/context.h"

namespace tarvik {

inline constexpr std::size_t kChatLineMax = 255;  // bytes of a shown line: name, ">" and text

// Appends a line to the chat log and plays sound 3.
void add_chat_line(Context& ctx, std::string_view line);
// Empties the chat log: on every change of screen.
void clear_chat_log(Context& ctx);

// The line "name>text", cut at a character boundary to kChatLineMax bytes.
std::string chat_line(std::string_view name, std::string_view text);

// A received chat line (already accepted): shown with add_chat_line.
void show_chat_line(Context& ctx, std::string_view name, std::string_view text);

// How many bytes of text a player of this name may send: the text field's
// 270 bytes, and no more than fits the shown line beside the name.
std::size_t chat_input_limit(std::string_view name);

// The longest start of a typed line (UTF-8) whose CP932 form fits limit bytes;
// it ends on a whole character.
std::string fit_chat_input(std::string_view utf8, std::size_t limit);

// Sends a typed line: shows it in the own log at once (the broadcast does not
// come back), then sends it as type 0 (a failure shows the warning box).
// An empty text does nothing; false then.
bool send_chat(Context& ctx, std::string_view text);

}  // namespace tarvik
