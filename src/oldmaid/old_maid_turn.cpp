// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_turn.h"

#include "oldmaid/old_maid_deck.h"

namespace tarvik {

std::optional<TurnPhase> turn_phase_from_wire(int value) {
  if (value < 0 || value > 2) return std::nullopt;
  return static_cast<TurnPhase>(value);
}

// Scans the seats after turn round the table, ending at turn itself; turn 2 checks 3, 0, 1, 2. The
// target scan goes backwards from next but skips next, so with one seat holding cards target stays
// -1 and that seat goes to last_holder.
std::optional<NextTurn> choose_next_turn(const StatePacket& sp, int turn, int* last_holder) {
  // Four steps go round the table once.
  const int from = is_seat(turn) ? turn : 0;
  int next = -1;
  for (int i = 1; i <= kOldMaidSeats && next < 0; ++i) {
    const int s = (from + i) % kOldMaidSeats;
    if (hand_size(sp, s) > 0) next = s;
  }
  int target = -1;
  for (int i = 1; next >= 0 && i < kOldMaidSeats && target < 0; ++i) {
    const int s = (next + kOldMaidSeats - i) % kOldMaidSeats;
    if (hand_size(sp, s) > 0) target = s;
  }
  if (next < 0 || target < 0) {
    if (last_holder) *last_holder = next;
    return std::nullopt;
  }
  return NextTurn{next, target};
}

// When several hands still hold cards, the highest seat wins.
int losing_seat(const StatePacket& sp) {
  int seat = -1;
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (hand_size(sp, s) > 0) seat = s;
  return seat;
}

}  // namespace tarvik
