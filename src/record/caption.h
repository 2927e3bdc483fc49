// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window caption: the room, the player count, the host mark and the points.
#include <string>

#include "record/context.h"

namespace tarvik {

inline constexpr int kSessionMaxPlayers = 50;

// The caption as CP932, e.g. "待合室 3/ 50　HOST　p:      12".
std::string caption_text(const Context& ctx);

// Writes the caption and the side panel's player count and points.
void show_caption(Context& ctx);

}  // namespace tarvik
