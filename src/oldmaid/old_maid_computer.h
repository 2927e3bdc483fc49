// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The computer players of an Old Maid table. They live on the table host
// only and have no strategy: a random draw, then a random arrangement of the
// hand, with no pause but the card's flight. Consecutive computer turns
// follow one another on the timeline until a human's turn or the end of the
// game.
#include "record/context.h"
#include "record/random.h"

namespace tarvik {

class OldMaidTables;

class OldMaidComputer {
 public:
  OldMaidComputer(OldMaidTables& tables, Context& ctx, Random& rng) : tables_(tables), ctx_(ctx), rng_(rng) {}

  // Arranges the turn seat's hand and ends its turn.
  void arrange_and_end_turn();
  // Draws for the turn seat from the target, then arranges or passes on.
  void draw_for_turn();

 private:
  OldMaidTables& tables_;
  Context& ctx_;
  Random& rng_;
};

}  // namespace tarvik
