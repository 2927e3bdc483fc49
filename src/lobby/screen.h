// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One kind of screen of the play area: how it draws itself and how it takes
// the mouse. The lobby is screen 0; the Reversi tables 1..5, the Bingo hall 6
// and the Old Maid tables 7..11 implement it in their own folders.
namespace tarvik {

class MediaEngine;

// Mouse buttons as the screens tell them apart.
enum class MouseButton { Left, Right, Other };

class Screen {
 public:
  virtual ~Screen() = default;
  // Draws the whole play area of screen, from a full background fill.
  virtual void paint(int screen, MediaEngine& engine) = 0;
  // Pointer and button release, in play-area pixels.
  virtual void mouse_move(int screen, int x, int y) = 0;
  virtual void mouse_up(int screen, MouseButton button, int x, int y) = 0;
};

}  // namespace tarvik
