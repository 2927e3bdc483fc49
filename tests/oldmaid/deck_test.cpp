// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "oldmaid/old_maid_deck.h"

namespace tarvik {
namespace {

// A card is its suit offset plus a rank from 0 to 12, so rank_of(kHearts + 4) is 4; the joker is a
// separate code.
constexpr int kClubs = 0, kDiamonds = 13, kHearts = 26, kSpades = 39;

// A record whose four hands are empty; then hands are set slot by slot.
StatePacket empty_table() {
  // sp{} zeroes every slot, but 0 is itself a card (the clubs ace), so each slot is set to
  // kNoCard.
  StatePacket sp{};
  for (int j = 0; j < kOldMaidSlots; ++j)
    for (int s = 0; s < kOldMaidSeats; ++s) sp.old_maid_card(j, s) = kNoCard;
  return sp;
}

// Cards go from slot 0 and the rest are cleared, so no card from an earlier hand stays behind.
void set_hand(StatePacket& sp, int seat, std::initializer_list<int> cards) {
  int j = 0;
  for (int c : cards) sp.old_maid_card(j++, seat) = c;
  for (; j < kOldMaidSlots; ++j) sp.old_maid_card(j, seat) = kNoCard;
}

// Only trailing empty slots are trimmed, so a gap in the middle shows up in the result.
std::vector<int> hand(const StatePacket& sp, int seat) {
  std::vector<int> h;
  for (int j = 0; j < kOldMaidSlots; ++j) h.push_back(sp.old_maid_card(j, seat));
  while (!h.empty() && h.back() == kNoCard) h.pop_back();
  return h;
}

TEST(OldMaidHand, CountIsTheFirstEmptySlot) {
  StatePacket sp = empty_table();
  EXPECT_EQ(hand_size(sp, 2), 0);
  set_hand(sp, 2, {3, 17, 52});
  EXPECT_EQ(hand_size(sp, 2), 3);
  // Fills every slot, so the expected 14 is kOldMaidSlots and the count stops at the end, not at
  // an empty slot.
  for (int j = 0; j < kOldMaidSlots; ++j) sp.old_maid_card(j, 1) = j;
  EXPECT_EQ(hand_size(sp, 1), 14);
}

TEST(OldMaidHand, CompactingKeepsTheOrder) {
  StatePacket sp = empty_table();
  // Cards at slots 1, 4 and 13 must end up at slots 0, 1 and 2 in the same order.
  sp.old_maid_card(1, 3) = 7;
  sp.old_maid_card(4, 3) = 52;
  sp.old_maid_card(13, 3) = 20;
  compact_hand(sp, 3);
  EXPECT_EQ(hand(sp, 3), (std::vector<int>{7, 52, 20}));
  EXPECT_EQ(hand_size(sp, 3), 3);
}

struct PairCase {
  const char* what;
  std::vector<int> before;  // slots from 0; kNoCard leaves a gap
  std::vector<int> after;
};

class PairDiscard : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairDiscard, LeavesWhatTheRuleKeeps) {
  const PairCase& c = GetParam();
  StatePacket sp = empty_table();
  for (std::size_t j = 0; j < c.before.size(); ++j) sp.old_maid_card(static_cast<int>(j), 1) = c.before[j];
  // Ten of clubs and three of spades differ in rank, so discard_pairs, which works on every seat,
  // must leave seat 0 unchanged.
  set_hand(sp, 0, {kClubs + 9, kSpades + 2});  // another hand without a pair stays as it is
  discard_pairs(sp);
  EXPECT_EQ(hand(sp, 1), c.after);
  EXPECT_EQ(hand(sp, 0), (std::vector<int>{kClubs + 9, kSpades + 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairDiscard,
    ::testing::Values(
        PairCase{"two fives", {kClubs + 4, 7, kHearts + 4}, {7}},
        PairCase{"three fives: the one in the highest slot stays",
                 {kClubs + 4, kDiamonds + 4, 1, 2, kHearts + 4}, {1, 2, kHearts + 4}},
        PairCase{"four fives all go", {kClubs + 4, kDiamonds + 4, kHearts + 4, kSpades + 4}, {}},
        PairCase{"the joker never pairs", {kJoker, kClubs + 12, kSpades + 12}, {kJoker}},
        PairCase{"kings and aces", {kClubs, kSpades + 12, kHearts, kDiamonds + 12, 5}, {5}},
        PairCase{"no pair", {kClubs, kDiamonds + 1, kHearts + 2, kJoker}, {kClubs, kDiamonds + 1, kHearts + 2, kJoker}}));

// After the discard a hand's size has the parity it was dealt with: seat 0
// was dealt 14 cards, the others 13.
void expect_sound_deal(const StatePacket& sp) {
  // A deal gives 53 cards, 14 to seat 0 and 13 to the others, and each pair removes two, so seat 0
  // stays even and the others odd.
  ASSERT_TRUE(hands_valid(sp));
  EXPECT_EQ(sp.old_maid_dealt, 1);
  int jokers = 0;
  std::array<int, 13> per_rank{};
  for (int s = 0; s < kOldMaidSeats; ++s) {
    const int n = hand_size(sp, s);
    EXPECT_GE(n, 3) << "seat " << s;
    EXPECT_EQ(n % 2, s == 0 ? 0 : 1) << "seat " << s;
    std::array<bool, 13> ranks{};
    for (int j = 0; j < n; ++j) {
      const int v = sp.old_maid_card(j, s);
      if (v == kJoker) {
        ++jokers;
        continue;
      }
      EXPECT_FALSE(ranks[rank_of(v)]) << "a pair left in seat " << s;
      ranks[rank_of(v)] = true;
      ++per_rank[rank_of(v)];
    }
  }
  EXPECT_EQ(jokers, 1);
  // Pairs leave two at a time, so each rank of the 52 keeps an even number.
  for (int r = 0; r < 13; ++r) EXPECT_EQ(per_rank[r] % 2, 0) << "rank " << r;
}

TEST(OldMaidDeal, EveryHandHoldsThreeOrMoreCardsAndNoPair) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    StatePacket sp = empty_table();
    Random rng(seed);
    deal(sp, rng);
    expect_sound_deal(sp);
    // Stops at the first failing seed and names it.
    if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "seed " << seed;
  }
}

TEST(OldMaidDeal, AFailedAttemptIsDealtAgain) {
  // Find a generator whose first attempt leaves a hand with fewer than 3 cards.
  std::uint64_t seed = 0;
  // Seeds start at 1, so a seed of 0 means none was found; the search is capped at 200000 seeds.
  for (std::uint64_t s = 1; s < 200000 && seed == 0; ++s) {
    StatePacket probe = empty_table();
    Random rng(s);
    if (!deal_once(probe, rng)) seed = s;
  }
  ASSERT_NE(seed, 0u) << "no failing first attempt found";
  StatePacket sp = empty_table();
  Random rng(seed);
  // This seed's first attempt fails, so deal must report 2 or more.
  EXPECT_GE(deal(sp, rng), 2);
  expect_sound_deal(sp);
}

TEST(OldMaidDeal, TouchesNothingOutsideTheHandsAndThePlayingByte) {
  StatePacket sp;
  // Every byte starts as 0x5a, so any write outside the card slots and the old_maid_dealt byte
  // changes a byte that is checked.
  std::memset(&sp, 0x5a, sizeof sp);
  const StatePacket before = sp;
  Random rng(7);
  deal(sp, rng);
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&sp);
  for (std::size_t i = 0; i < sizeof sp; ++i) {
    const bool cards = i >= offsetof(StatePacket, old_maid_cards) && i < offsetof(StatePacket, old_maid_dealt);
    if (!cards && i != offsetof(StatePacket, old_maid_dealt)) ASSERT_EQ(a[i], b[i]) << "byte " << i;
  }
}

struct RotateCase {
  const char* what;
  std::vector<int> hand;
  int direction;
  std::vector<int> after;
};

class Rotate : public ::testing::TestWithParam<RotateCase> {};

TEST_P(Rotate, MovesOnlyTheHandsOwnSlots) {
  const RotateCase& c = GetParam();
  StatePacket sp = empty_table();
  for (std::size_t j = 0; j < c.hand.size(); ++j) sp.old_maid_card(static_cast<int>(j), 2) = c.hand[j];
  set_hand(sp, 1, {40, 41});
  // Direction 1 moves the first card to the end ({0, 2, 6} gives {2, 6, 0}); 0 moves the last card
  // to the front ({6, 0, 2}).
  rotate_hand(sp, 2, c.direction);
  EXPECT_EQ(hand(sp, 2), c.after);
  // Slots past the hand must stay empty, and seat 1 must not move.
  for (int j = static_cast<int>(c.hand.size()); j < kOldMaidSlots; ++j) EXPECT_EQ(sp.old_maid_card(j, 2), kNoCard);
  EXPECT_EQ(hand(sp, 1), (std::vector<int>{40, 41}));
}

// A full pairless hand: twelve distinct ranks across the four suits, the thirteenth rank once, and
// the joker.
const std::vector<int> kFull14 = {0, 14, 28, 42, 4, 18, 32, 46, 8, 22, 36, 50, 12, 52};
const std::vector<int> kFull14Left = {14, 28, 42, 4, 18, 32, 46, 8, 22, 36, 50, 12, 52, 0};
const std::vector<int> kFull14Right = {52, 0, 14, 28, 42, 4, 18, 32, 46, 8, 22, 36, 50, 12};

INSTANTIATE_TEST_SUITE_P(
    Cases, Rotate,
    ::testing::Values(RotateCase{"A 3 7 left", {0, 2, 6}, 1, {2, 6, 0}},
                      RotateCase{"A 3 7 right", {0, 2, 6}, 0, {6, 0, 2}},
                      RotateCase{"one card left", {33}, 1, {33}},
                      RotateCase{"one card right", {33}, 0, {33}},
                      RotateCase{"empty", {}, 1, {}},
                      RotateCase{"fourteen left", kFull14, 1, kFull14Left},
                      RotateCase{"fourteen right", kFull14, 0, kFull14Right}));

TEST(OldMaidShuffle, KeepsTheCardsAndTheOtherHands) {
  for (const std::vector<int>& cards : {std::vector<int>{33}, std::vector<int>{0, 2, 6}, kFull14}) {
    StatePacket sp = empty_table();
    for (std::size_t j = 0; j < cards.size(); ++j) sp.old_maid_card(static_cast<int>(j), 0) = cards[j];
    set_hand(sp, 3, {40, 41});
    Random rng(11);
    shuffle_hand(sp, 0, rng);
    // Comparison is sorted, so only the set of cards must match, not its order.
    std::vector<int> got = hand(sp, 0), want = cards;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(hand_size(sp, 0), static_cast<int>(cards.size()));
    EXPECT_EQ(hand(sp, 3), (std::vector<int>{40, 41}));
  }
  // A full hand does not come out in its old order every time.
  StatePacket sp = empty_table();
  for (std::size_t j = 0; j < kFull14.size(); ++j) sp.old_maid_card(static_cast<int>(j), 0) = kFull14[j];
  Random rng(5);
  bool moved = false;
  // Five shuffles from seed 5; at least one must change the order.
  for (int i = 0; i < 5; ++i) {
    shuffle_hand(sp, 0, rng);
    moved = moved || hand(sp, 0) != kFull14;
  }
  EXPECT_TRUE(moved);
}

struct TransferCase {
  const char* what;
  std::vector<int> drawer, source;
  int slot;
  std::vector<int> drawer_after, source_after;
};

class Transfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(Transfer, MovesPairsAndCompacts) {
  const TransferCase& c = GetParam();
  StatePacket sp = empty_table();
  for (std::size_t j = 0; j < c.drawer.size(); ++j) sp.old_maid_card(static_cast<int>(j), 1) = c.drawer[j];
  for (std::size_t j = 0; j < c.source.size(); ++j) sp.old_maid_card(static_cast<int>(j), 0) = c.source[j];
  set_hand(sp, 2, {kSpades + 12});
  // take_card returns the card and leaves its slot empty; settle_transfer then either appends it
  // to the drawer or removes it with its partner and compacts both hands.
  const int card = take_card(sp, 0, c.slot);
  EXPECT_EQ(card, c.source[static_cast<std::size_t>(c.slot)]);
  EXPECT_EQ(sp.old_maid_card(c.slot, 0), kNoCard);
  settle_transfer(sp, 1, 0, card);
  EXPECT_EQ(hand(sp, 1), c.drawer_after);
  EXPECT_EQ(hand(sp, 0), c.source_after);
  EXPECT_EQ(hand(sp, 2), std::vector<int>{kSpades + 12});
  EXPECT_TRUE(hands_valid(sp));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Transfer,
    ::testing::Values(
        TransferCase{"no pair: the card goes last", {1, 2}, {5, 6, 7}, 1, {1, 2, 6}, {5, 7}},
        TransferCase{"a pairing card takes its partner", {1, kDiamonds + 5, 2}, {kClubs + 5, 7}, 0, {1, 2}, {7}},
        TransferCase{"the source's last card", {1}, {kJoker}, 0, {1, kJoker}, {}},
        TransferCase{"into a full hand", kFull14, {kDiamonds + 7}, 0,
                     {0, 14, 28, 42, 4, 18, 32, 8, 22, 36, 50, 12, 52}, {}}));

struct ValidityCase {
  const char* what;
  void (*spoil)(StatePacket&);
  bool valid;
};

class HandsValid : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(HandsValid, JudgesTheHandsOfAMessage) {
  // Starts from a valid deal with seed 3, then one fault is put in.
  StatePacket sp = empty_table();
  Random rng(3);
  deal(sp, rng);
  GetParam().spoil(sp);
  EXPECT_EQ(hands_valid(sp), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandsValid,
    ::testing::Values(ValidityCase{"a dealt table", [](StatePacket&) {}, true},
                      ValidityCase{"all empty", [](StatePacket& sp) { sp = empty_table(); }, true},
                      ValidityCase{"a card twice", [](StatePacket& sp) { sp.old_maid_card(0, 1) = sp.old_maid_card(0, 0); }, false},
                      ValidityCase{"code 53", [](StatePacket& sp) { sp.old_maid_card(0, 2) = 53; }, false},
                      ValidityCase{"negative code", [](StatePacket& sp) { sp.old_maid_card(1, 3) = -1; }, false},
                      ValidityCase{"code 55", [](StatePacket& sp) { sp.old_maid_card(0, 0) = 55; }, false},
                      ValidityCase{"a gap", [](StatePacket& sp) { sp.old_maid_card(0, 3) = kNoCard; }, false}));

TEST(OldMaidReorder, OnlyTheSameCardsOfOneHand) {
  StatePacket sp = empty_table();
  set_hand(sp, 0, {1, 2, 3});
  set_hand(sp, 1, {4, 5});
  StatePacket msg = sp;
  set_hand(msg, 0, {3, 1, 2});
  // only_reorders is true only when the message's other seats match the record and the named seat
  // holds the same cards in any order.
  EXPECT_TRUE(only_reorders(sp, msg, 0));
  EXPECT_FALSE(only_reorders(sp, msg, 1)) << "seat 0 changed, not seat 1";
  set_hand(msg, 0, {3, 1});
  EXPECT_FALSE(only_reorders(sp, msg, 0)) << "a card gone";
  set_hand(msg, 0, {3, 1, 9});
  EXPECT_FALSE(only_reorders(sp, msg, 0)) << "another card";
  set_hand(msg, 0, {1, 2, 3});
  set_hand(msg, 1, {5, 4});
  EXPECT_FALSE(only_reorders(sp, msg, 0)) << "another seat's hand reordered";
}

}  // namespace
}  // namespace tarvik
