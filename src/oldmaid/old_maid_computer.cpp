// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_computer.h"

#include "record/message_types.h"
#include "oldmaid/old_maid_tables.h"

namespace tarvik {

void OldMaidComputer::ba_com_f2() {
  auto& sp = ctx_.sp;
  const int turn = sp.ba_turn, target = sp.ba_target;
  if (!is_seat(turn) || !is_seat(target) || turn == target) return;
  const int n = ba_cadec(sp, target);
  if (n == 0) return;  // nothing to draw from: the turn advance never asks for this
  tables_.ba_cad_kill(turn, rng_.below(n), target);
  // Once the card has landed.
  Timeline& timeline = ctx_.timeline;
  timeline.then([this, turn, &timeline] {
    ctx_.send_state(MSG_BA_CARDS);
    ctx_.win.redraw();
    if (ba_cadec(ctx_.sp, turn) > 0) {
      ba_com_f1();
    } else {
      // It went out: no arranging, the next seat plays.
      tables_.ba_p_select();
      timeline.then([this] { tables_.send_turn(); });
    }
    timeline.then([this] { ctx_.win.redraw(); });
  });
}

void OldMaidComputer::ba_com_f1() {
  auto& sp = ctx_.sp;
  const int s = sp.ba_turn;
  if (!is_seat(s)) return;
  const int how = rng_.below(5);
  const int n = ba_cadec(sp, s);
  const int times = n > 0 ? rng_.below(n) : 0;
  switch (how) {
    case 0: tables_.ba_cad_rnd(s); break;
    case 1:
      for (int i = 0; i < times; ++i) tables_.ba_cad_lr(1, s);
      break;
    case 2:
      for (int i = 0; i < times; ++i) tables_.ba_cad_lr(0, s);
      break;
    default: break;  // the hand stays as it is
  }
  ctx_.send_state(MSG_BA_CARDS);
  ctx_.win.redraw();
  tables_.ba_p_select();
  ctx_.timeline.then([this] { tables_.send_turn(); });
}

}  // namespace tarvik
