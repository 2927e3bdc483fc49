// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that turns a screen number into the screen that draws it and
// takes its mouse. Each screen is added with the numbers it shows (the lobby
// 0, the Reversi tables 1..5, the Bingo hall 6, the Old Maid tables 7..11);
// numbers with no screen behind them draw nothing and take no input.
#include <vector>

#include "lobby/screen.h"
#include "record/context.h"

namespace tarvik {

class ScreenRouter {
 public:
  explicit ScreenRouter(Context& ctx) : ctx_(ctx) {}

  // Screen numbers first..last are shown by screen.
  void add(int first, int last, Screen* screen);

  // The window's mouse handlers: they act only once the client has joined
  // (input_ready) and only inside the play area, 1..479 x 1..279.
  void pointer_moved(int x, int y);
  void button_released(MouseButton button, int x, int y);
  // draw_frame's branch for a screen number.
  void paint(int screen, MediaEngine& engine);

  // The screen that shows number n, or none.
  Screen* for_screen(int n) const;

 private:
  bool takes_input(int x, int y) const;

  struct Range {
    int first, last;
    Screen* screen;
  };

  Context& ctx_;
  std::vector<Range> ranges_;
};

}  // namespace tarvik
