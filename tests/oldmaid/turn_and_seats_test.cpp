// SPDX-License-Identifier: GPL-3.0-or-later
// The table rules kept apart from the flow: whose turn comes next, who has
// lost, who holds the seats and who takes a table over.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "oldmaid/old_maid_deck.h"
#include "oldmaid/old_maid_seats.h"
#include "oldmaid/old_maid_turn.h"

namespace tarvik {
namespace {

// A record whose hands hold the given numbers of cards (distinct codes).
StatePacket hands_of(std::array<int, kOldMaidSeats> sizes) {
  StatePacket sp{};
  int code = 0;
  for (int s = 0; s < kOldMaidSeats; ++s)
    for (int j = 0; j < kOldMaidSlots; ++j) sp.old_maid_card(j, s) = j < sizes[s] ? code++ : kNoCard;
  return sp;
}

TEST(OldMaidTurn, TheNextHandWithCardsPlaysAndDrawsFromTheNearestBefore) {
  struct Case {
    std::array<int, kOldMaidSeats> sizes;
    int turn;
    int want_turn, want_target;  // -1: nobody can draw
    int want_last_holder;
  } cases[] = {
      {{3, 3, 3, 3}, 0, 1, 0, 0},
      {{3, 3, 3, 3}, 3, 0, 3, 0},
      {{3, 0, 3, 3}, 0, 2, 0, 0},   // an empty hand is skipped as player
      {{3, 3, 0, 3}, 2, 3, 1, 0},   // and as target
      {{0, 3, 0, 0}, 1, -1, -1, 1},  // all cards in one hand
      {{0, 0, 0, 0}, 1, -1, -1, -1},
      {{3, 3, 3, 3}, 7, 1, 0, 0},   // a turn outside the table counts from seat 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "turn " << c.turn << " sizes " << c.sizes[0] << c.sizes[1] << c.sizes[2]
                                    << c.sizes[3]);
    int last_holder = -2;
    const auto next = choose_next_turn(hands_of(c.sizes), c.turn, &last_holder);
    if (c.want_turn < 0) {
      EXPECT_FALSE(next);
      EXPECT_EQ(last_holder, c.want_last_holder);
    } else {
      ASSERT_TRUE(next);
      EXPECT_EQ(next->turn, c.want_turn);
      EXPECT_EQ(next->target, c.want_target);
    }
  }
}

TEST(OldMaidTurn, PhasesOnTheWireAndTheLoser) {
  EXPECT_EQ(turn_phase_from_wire(0), TurnPhase::None);
  EXPECT_EQ(turn_phase_from_wire(1), TurnPhase::Pick);
  EXPECT_EQ(turn_phase_from_wire(2), TurnPhase::Arrange);
  EXPECT_FALSE(turn_phase_from_wire(3));
  EXPECT_FALSE(turn_phase_from_wire(-1));
  EXPECT_EQ(losing_seat(hands_of({0, 0, 1, 0})), 2);
  EXPECT_EQ(losing_seat(hands_of({0, 0, 0, 0})), -1);
}

TEST(OldMaidSeats, TheLowestHumanStillInTheGameTakesOver) {
  Seats seats;
  seats.take(0, 30);
  seats.take(2, 10);
  seats.take(3, 20);
  StatePacket dealt = hands_of({2, 3, 0, 1});
  dealt.old_maid_dealt = 1;
  EXPECT_EQ(seats.next_host(dealt, false), 20u) << "10 has gone out";
  EXPECT_EQ(seats.next_host(dealt, true), 0u) << "after the end nobody";
  StatePacket waiting = hands_of({0, 0, 0, 0});
  EXPECT_EQ(seats.next_host(waiting, false), 10u) << "before the deal everybody seated";
  seats.give_to_computer(2);
  EXPECT_EQ(seats.seat_of(10), -1);
  EXPECT_EQ(seats.seat_of(20), 3);
  EXPECT_FALSE(seats.empty());
  seats.clear();
  EXPECT_TRUE(seats.empty());
}

TEST(OldMaidSeats, HoldersTravelInTheTextAndNobodyHoldsTwoSeats) {
  Seats seats;
  seats.take(1, 0x01020304);
  seats.take(3, 7);
  StatePacket p{};
  seats.write_to(p);
  std::uint32_t at_four;
  std::memcpy(&at_four, p.text + 4, sizeof at_four);
  EXPECT_EQ(at_four, 0x01020304u) << "seat s at 4 × s";
  const auto back = Seats::read_from(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->holder(1), 0x01020304u);
  EXPECT_EQ(back->holder(3), 7u);
  EXPECT_EQ(back->holder(0), 0u);

  const std::uint32_t twice[kOldMaidSeats] = {7, 0, 7, 0};
  std::memcpy(p.text, twice, sizeof twice);
  EXPECT_FALSE(Seats::read_from(p));
}

}  // namespace
}  // namespace tarvik
