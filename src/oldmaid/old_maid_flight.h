// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card in flight while it moves from one hand to another; local to each
// client, read by the screen.
#include "oldmaid/old_maid_deck.h"

namespace tarvik {

inline constexpr int kFlightFrames = 99;

// Frame k of the flight (1..kFlightFrames) puts the card 1/k of the way back
// from where it lands towards where it left: fast at first.
struct CardFlight {
  bool active = false;
  int card = kNoCard;
  int x = 0;
  int y = 0;
  int drawer = 0;
  int source = 0;
  int from_x = 0, from_y = 0;  // the slot it left
  int to_x = 0, to_y = 0;      // the place after the drawer's last card
  void move_to_frame(int k) {
    x = to_x - (to_x - from_x) / k;
    y = to_y - (to_y - from_y) / k + 16;
  }
};

}  // namespace tarvik
