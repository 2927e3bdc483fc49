// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/chat.h"

#include <algorithm>

#include "record/message_types.h"
#include "record/sjis.h"

namespace tarvik {

void add_chat_line(Context& ctx, std::string_view line) {
  ctx.win.chat_append(sjis::to_utf8(line));
  ctx.win.sound(3);
}

void clear_chat_log(Context& ctx) { ctx.win.chat_clear(); }

std::string chat_line(std::string_view name, std::string_view text) {
  std::string line;
  line.reserve(name.size() + 1 + text.size());
  line.append(name).append(">").append(text);
  // The name comes first, so a long name leaves less room for the text before the cut.
  return std::string(sjis::truncate(line, kChatLineMax));
}

void show_chat_line(Context& ctx, std::string_view name, std::string_view text) {
  add_chat_line(ctx, chat_line(name, text));
}

std::size_t chat_input_limit(std::string_view name) {
  const std::size_t used = name.size() + 1;  // name and ">"
  // A name of 14 bytes uses 15 with ">", leaving 240; a name that fills the line alone leaves 0
  // instead of wrapping around.
  const std::size_t room = used < kChatLineMax ? kChatLineMax - used : 0;
  return std::min(room, kTextMax);
}

std::string fit_chat_input(std::string_view utf8, std::size_t limit) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes and bytes that cannot lead count as one, and the length is clipped to
    // what is left, so a cut-off character never reads past the end.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    len = std::min(len, utf8.size() - i);
    // Each character is converted on its own to price it, so one CP932 cannot hold costs the
    // single byte of its '?'.
    const std::size_t cost = sjis::from_utf8(utf8.substr(i, len)).size();
    if (bytes + cost > limit) break;
    bytes += cost;
    i += len;
  }
  return std::string(utf8.substr(0, i));
}

bool send_chat(Context& ctx, std::string_view text) {
  if (text.empty()) return false;
  const std::string_view fitted = sjis::truncate(text, chat_input_limit(ctx.own_name));
  add_chat_line(ctx, chat_line(ctx.own_name, fitted));
  // The line is already in the own log before the send, so it stays there even when the send
  // fails.
  ctx.sp.set_chat_text(fitted);
  ctx.send_state(MSG_CHAT);
  return true;
}

}  // namespace tarvik
