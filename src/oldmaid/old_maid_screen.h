// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Old Maid table screens 7..11: the waiting room while no game runs, the
// four hands while one does, and the pointer and clicks of both, which the
// tables turn into sitting down, dealing, leaving, arranging and picking.
// Only the left button acts there.
#include "lobby/screen.h"
#include "oldmaid/old_maid_tables.h"
#include "record/context.h"

namespace tarvik {

class OldMaidScreen : public Screen {
 public:
  OldMaidScreen(Context& ctx, OldMaidTables& tables);

  void paint(int screen, MediaEngine& engine) override;
  void mouse_move(int screen, int x, int y) override;
  void mouse_up(int screen, MouseButton button, int x, int y) override;

  // The buttons under the pointer.
  bool hot_first_button = false;  // 参加 in the waiting room, 退室 after the end
  bool hot_start_button = false;
  bool hot_leave_button = false;
  bool hot_rotate_left = false;
  bool hot_rotate_right = false;
  bool hot_shuffle = false;
  bool hot_done = false;

 private:
  void paint_waiting(MediaEngine& e);
  void paint_game(MediaEngine& e);
  void move_waiting(int x, int y);
  void move_game(int x, int y);
  void click_waiting();
  void click_game();

  Context& ctx_;
  OldMaidTables& tables_;
};

}  // namespace tarvik
