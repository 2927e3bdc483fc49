// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that turns a screen number into the screen that draws it and
// takes its mouse: 0 lobby, 1..5 Reversi tables, 6 Bingo hall, 7..11 Old
// Maid tables. Numbers with no screen behind them draw nothing and take no
// input.
#include "lobby/screen.h"
#include "record/context.h"

namespace tarvik {

class ScreenRouter {
 public:
  explicit ScreenRouter(Context& ctx, Screen* lobby = nullptr) : ctx_(ctx), lobby_(lobby) {}

  void set_lobby(Screen* s) { lobby_ = s; }
  void set_reversi(Screen* s) { reversi_ = s; }
  void set_bingo(Screen* s) { bingo_ = s; }
  void set_oldmaid(Screen* s) { oldmaid_ = s; }

  // The window's mouse handlers: they act only once the client has joined
  // (input_ready 1) and only inside the play area, 1..479 x 1..279.
  void FormMouseMove(int x, int y);
  void FormMouseUp(MouseButton button, int x, int y);
  // full_print's branch for a screen number.
  void paint(int screen, MediaEngine& engine);

  // The screen that shows number n, or none.
  Screen* for_screen(int n) const;

 private:
  bool takes_input(int x, int y) const;

  Context& ctx_;
  Screen* lobby_ = nullptr;
  Screen* reversi_ = nullptr;
  Screen* bingo_ = nullptr;
  Screen* oldmaid_ = nullptr;
};

}  // namespace tarvik
