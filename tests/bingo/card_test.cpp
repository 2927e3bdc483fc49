// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bingo/bingo_card.h"

namespace tarvik {
namespace {

using Balls = std::int32_t[kBingoBalls];

// A card laid out row by row as it is seen: rows[r][c] is the code at (c, r).
BingoCard card_of(const int (&rows)[5][5]) {
  std::array<std::int32_t, kBingoCells> cells{};
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 5; ++r) cells[5 * c + r] = rows[r][c];
  BingoCard card;
  card.set_cells(cells);
  return card;
}

bool holds_each_code_once(const BingoCard& card) {
  std::vector<int> codes(card.cells().begin(), card.cells().end());
  std::sort(codes.begin(), codes.end());
  for (int i = 0; i < kBingoCells; ++i)
    if (codes[i] != i) return false;
  return true;
}

TEST(BingoCard, NewCardsHoldEveryCodeOnceAndDifferBySeed) {
  Random rng(7);
  std::set<std::array<std::int32_t, kBingoCells>> seen;
  BingoCard card;
  for (int i = 0; i < 200; ++i) {
    card.fill_randomly(rng);
    ASSERT_TRUE(holds_each_code_once(card)) << "card " << i;
    seen.insert(card.cells());
  }
  EXPECT_GT(seen.size(), 190u) << "cards repeat";

  // Two processes seeded differently deal different first cards.
  Random a(1), b(2);
  BingoCard ca, cb;
  ca.fill_randomly(a);
  cb.fill_randomly(b);
  EXPECT_NE(ca.cells(), cb.cells());
}

TEST(BingoCard, RowSlides) {
  Random rng(3);
  BingoCard card;
  card.fill_randomly(rng);
  const auto start = card.cells();
  for (int r = 0; r < 5; ++r) {
    for (int i = 0; i < 5; ++i) card.slide_row(r, 1);
    EXPECT_EQ(card.cells(), start) << "five left slides of row " << r;
    card.slide_row(r, 1);
    card.slide_row(r, 0);
    EXPECT_EQ(card.cells(), start) << "left then right of row " << r;
  }

  // One left slide of the middle row: column 3's code moves into the centre,
  // column 0's code wraps round to column 4; the other rows stay.
  const int was_col0 = card.at(0, 2), was_col3 = card.at(3, 2);
  card.slide_row(2, 1);
  EXPECT_EQ(card.at(2, 2), was_col3);
  EXPECT_EQ(card.at(4, 2), was_col0);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(card.at(c, 1), start[5 * c + 1]);
  EXPECT_TRUE(holds_each_code_once(card));

  // A right slide: column 4 wraps round to column 0.
  const int was_col4 = card.at(4, 0);
  card.slide_row(0, 0);
  EXPECT_EQ(card.at(0, 0), was_col4);
}

TEST(BingoCard, BallDrawGivesElevenDistinctCodes) {
  Random rng(11);
  Balls balls;
  for (int i = 0; i < 200; ++i) {
    draw_balls(balls, rng);
    ASSERT_TRUE(bingo_balls_valid(balls));
  }
}

TEST(BingoCard, BallSetValidity) {
  struct Case {
    const char* what;
    std::int32_t balls[kBingoBalls];
    bool valid;
  } cases[] = {
      {"codes 0..10", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
      {"codes 14..24", {24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14}, true},
      {"a 25", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25}, false},
      {"a -1", {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {"a duplicate", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, false},
      {"INT_MIN", {INT32_MIN, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(bingo_balls_valid(c.balls), c.valid) << c.what;
}

TEST(BingoCard, PrizeTable) {
  const int expected[] = {0, 0, 0, 0, 0, 100, 50, 25, 10, 5, 2, 1, 1, 0};
  for (int s = 0; s <= 13; ++s) EXPECT_EQ(bingo_prize(s), expected[s]) << "stage " << s;
}

// The card of the cases below: codes 0..24 row by row (code 5r + c at (c, r)).
//    0  1  2  3  4
//    5  6  7  8  9
//   10 11 [12] 13 14
//   15 16 17 18 19
//   20 21 22 23 24
constexpr int kPlain[5][5] = {
    {0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}, {15, 16, 17, 18, 19}, {20, 21, 22, 23, 24}};

// Runs the check once at each stage from 2 to last, as the hall clock does,
// and gives the points paid at each stage.
std::vector<int> run_stages(BingoCard& card, const Balls& balls, int last) {
  std::vector<int> paid;
  for (int s = 2; s <= last; ++s) paid.push_back(card.mark_lines(balls, s));
  return paid;
}

std::vector<int> marked(const BingoCard& card) {
  std::vector<int> lines;
  for (int l = 0; l < kBingoLines; ++l)
    if (card.line_complete[l]) lines.push_back(l);
  return lines;
}

std::vector<int> lit(const BingoCard& card) {
  std::vector<int> stages;
  for (int s = 2; s <= kBingoLastStage; ++s)
    if (card.prize_lit[s]) stages.push_back(s);
  return stages;
}

TEST(BingoCard, LinesAndPrizes) {
  struct Case {
    const char* what;
    std::int32_t balls[kBingoBalls];
    int last_stage;
    std::vector<int> lines;
    int points;
    std::vector<int> lit_stages;
  } cases[] = {
      // Lines 0..4 are the columns (column c holds c, 5 + c, ...), 5..9 the
      // rows (row r holds 5r .. 5r + 4), 10 the falling and 11 the rising
      // diagonal; the centre (12) needs no ball.
      {"4th ball completes row 2, checked up to stage 4", {10, 11, 13, 14, 0, 1, 5, 6, 20, 21, 3}, 4, {}, 0, {}},
      {"4th ball completes row 2: 100 at stage 5", {10, 11, 13, 14, 0, 1, 5, 6, 20, 21, 3}, 5, {7}, 100, {5}},
      {"paid once over the whole game", {10, 11, 13, 14, 0, 1, 5, 6, 20, 21, 3}, 12, {7}, 100, {5}},
      {"8th ball completes column 0 and the falling diagonal: paid twice",
       {6, 18, 24, 5, 10, 15, 20, 0, 1, 2, 3}, 12, {0, 10}, 5 + 5, {9}},
      {"rising diagonal by the 4th, column 4 by the 8th",
       {20, 16, 8, 4, 9, 14, 19, 24, 0, 1, 2}, 12, {4, 11}, 100 + 5, {5, 9}},
      {"11th ball completes row 0: 1 at stage 12", {0, 1, 2, 3, 5, 6, 7, 8, 15, 16, 4}, 12, {5}, 1, {12}},
      {"11th ball is checked from stage 12 only", {0, 1, 2, 3, 5, 6, 7, 8, 15, 16, 4}, 11, {}, 0, {}},
      {"no line at all", {0, 6, 18, 1, 2, 3, 5, 7, 9, 15, 21}, 12, {}, 0, {}},
  };
  for (const auto& c : cases) {
    BingoCard card = card_of(kPlain);
    const std::vector<int> paid = run_stages(card, c.balls, c.last_stage);
    int total = 0;
    for (int p : paid) total += p;
    std::vector<int> expected_lines = c.lines;
    std::sort(expected_lines.begin(), expected_lines.end());
    EXPECT_EQ(marked(card), expected_lines) << c.what;
    EXPECT_EQ(total, c.points) << c.what;
    EXPECT_EQ(lit(card), c.lit_stages) << c.what;
    for (int l : c.lines) EXPECT_TRUE(card.line_paid[l]) << c.what;
  }
}

TEST(BingoCard, NoLineWithThreeBallsOut) {
  // Three balls on the centre's lines: the centre is free, but every line
  // needs four of its own.
  const Balls balls = {10, 11, 13, 14, 0, 1, 2, 3, 4, 5, 6};
  BingoCard card = card_of(kPlain);
  EXPECT_EQ(card.mark_lines(balls, 4), 0);
  EXPECT_TRUE(marked(card).empty());
  EXPECT_EQ(card.mark_lines(balls, 5), 100);
}

TEST(BingoCard, CentreCountsAsHitWhateverItHolds) {
  // A left slide of row 2 (10 11 12 13 14) brings 13 into the centre: row 2
  // then needs 11, 12, 14 and 10, never 13.
  BingoCard card = card_of(kPlain);
  card.slide_row(2, 1);
  ASSERT_EQ(card.at(2, 2), 13);
  ASSERT_EQ(card.at(4, 2), 10);
  const Balls without12 = {10, 11, 14, 0, 1, 2, 3, 5, 6, 7, 8};
  EXPECT_EQ(card.mark_lines(without12, 12), 0);
  EXPECT_TRUE(marked(card).empty());
  const Balls with12 = {10, 11, 14, 12, 0, 1, 2, 3, 5, 6, 7};
  EXPECT_EQ(card.mark_lines(with12, 5), 100);
  EXPECT_EQ(marked(card), std::vector<int>{7});
}

TEST(BingoCard, FlagsAreClearInTheNextGame) {
  const Balls balls = {10, 11, 13, 14, 0, 1, 5, 6, 20, 21, 3};
  BingoCard card = card_of(kPlain);
  run_stages(card, balls, 12);
  ASSERT_FALSE(marked(card).empty());
  card.clear_lines();
  EXPECT_TRUE(marked(card).empty());
  EXPECT_TRUE(lit(card).empty());
  for (bool d : card.line_paid) EXPECT_FALSE(d);
  // And the same line pays again in the new game.
  EXPECT_EQ(card.mark_lines(balls, 5), 100);
}

}  // namespace
}  // namespace tarvik
