// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whose turn comes next at an Old Maid table, who has lost, and what seats
// and going out are worth: pure rules over the record's hands.
#include <optional>

#include "record/state_packet.h"

namespace tarvik {

// What the table host expects of the turn seat; the number travels in the
// turn message (type 23, param1).
enum class TurnPhase : int {
  None = 0,     // nothing: between two turns
  Pick = 1,     // a card drawn from the target's hand
  Arrange = 2,  // the drawer arranging its hand, then the end of its turn
};

// The phase a turn message carries; nothing for a number outside 0..2.
std::optional<TurnPhase> turn_phase_from_wire(int value);
constexpr int to_wire(TurnPhase phase) { return static_cast<int>(phase); }

inline constexpr int kSeatFee = 2;
inline constexpr int kGoingOutPrize = 4;

struct NextTurn {
  int turn;    // the seat that plays
  int target;  // the seat it draws from
};

// After the turn of seat `turn`: the next seat round the table that holds
// cards plays, and it draws from the nearest seat before it that holds
// cards. Nothing when nobody can draw any more; then `last_holder` (when
// set) gets the seat that holds every card left, if any.
std::optional<NextTurn> choose_next_turn(const StatePacket& sp, int turn, int* last_holder);

// The seat holding the last card (the joker) at the end of a game; -1 when
// every hand is empty.
int losing_seat(const StatePacket& sp);

}  // namespace tarvik
