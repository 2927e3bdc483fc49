// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Reversi table screens 1..5: the board with its placing cursor, the two
// seats, the pass and leave buttons and the result; the pointer and clicks,
// which the tables turn into moves, passes and leaving. Any mouse button
// acts there.
#include "lobby/screen.h"
#include "record/context.h"
#include "reversi/reversi_rules.h"
#include "reversi/reversi_tables.h"

namespace tarvik {

class ReversiScreen : public Screen {
 public:
  ReversiScreen(Context& ctx, ReversiRules& rules, ReversiTables& tables);

  void paint(int n, MediaEngine& engine) override;
  void mouse_move(int n, int x, int y) override;
  void mouse_up(int n, MouseButton button, int x, int y) override;

  // The turn as it stood when the release now handled was made: a click
  // made outside this client's turn neither moves nor passes.
  void set_click_in_turn(bool in_turn) { click_in_turn_ = in_turn; }

  // Where the pointer last was on the board, in board pixels.
  int cursor_x = 0;
  int cursor_y = 0;

 private:
  Context& ctx_;
  ReversiRules& rules_;
  ReversiTables& tables_;
  bool click_in_turn_ = true;
};

}  // namespace tarvik
