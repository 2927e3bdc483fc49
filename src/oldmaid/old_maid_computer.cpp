// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_computer.h"

#include "record/message_types.h"
#include "oldmaid/old_maid_tables.h"

namespace tarvik {

void OldMaidComputer::draw_for_turn() {
  auto& sp = ctx_.sp;
  const int turn = sp.turn_seat(), target = sp.old_maid_target;
  if (!is_seat(turn) || !is_seat(target) || turn == target) return;
  const int n = hand_size(sp, target);
  if (n == 0) return;  // nothing to draw from: the turn advance never asks for this
  tables_.move_card(turn, rng_.below(n), target);
  // Once the card has landed.
  Timeline& timeline = ctx_.timeline;
  timeline.then([this, turn, &timeline] {
    ctx_.send_state(MSG_OLD_MAID_HANDS);
    ctx_.win.redraw();
    if (hand_size(ctx_.sp, turn) > 0) {
      arrange_and_end_turn();
    } else {
      // It went out: no arranging, the next seat plays.
      tables_.next_turn();
      timeline.then([this] { tables_.send_turn(); });
    }
    timeline.then([this] { ctx_.win.redraw(); });
  });
}

void OldMaidComputer::arrange_and_end_turn() {
  auto& sp = ctx_.sp;
  const int s = sp.turn_seat();
  if (!is_seat(s)) return;
  const int how = rng_.below(5);
  const int n = hand_size(sp, s);
  const int times = n > 0 ? rng_.below(n) : 0;
  switch (how) {
    case 0: tables_.shuffle_hand_and_send(s); break;
    case 1:
      for (int i = 0; i < times; ++i) tables_.rotate_hand_and_send(1, s);
      break;
    case 2:
      for (int i = 0; i < times; ++i) tables_.rotate_hand_and_send(0, s);
      break;
    default: break;  // the hand stays as it is
  }
  ctx_.send_state(MSG_OLD_MAID_HANDS);
  ctx_.win.redraw();
  tables_.next_turn();
  ctx_.timeline.then([this] { tables_.send_turn(); });
}

}  // namespace tarvik
