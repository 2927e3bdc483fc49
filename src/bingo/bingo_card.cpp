// SPDX-License-Identifier: GPL-3.0-or-later
#include "bingo/bingo_card.h"

#include <algorithm>

namespace tarvik {

// Element 5c + r puts a column in five consecutive elements and a row in steps of five; both
// diagonals pass through element 12, the centre.
const std::array<std::array<int, 5>, kBingoLines> kBingoLineCells = {{
    {0, 1, 2, 3, 4},       // column 0
    {5, 6, 7, 8, 9},       // column 1
    {10, 11, 12, 13, 14},  // column 2
    {15, 16, 17, 18, 19},  // column 3
    {20, 21, 22, 23, 24},  // column 4
    {0, 5, 10, 15, 20},    // row 0
    {1, 6, 11, 16, 21},    // row 1
    {2, 7, 12, 17, 22},    // row 2
    {3, 8, 13, 18, 23},    // row 3
    {4, 9, 14, 19, 24},    // row 4
    {0, 6, 12, 18, 24},    // (0,0) .. (4,4)
    {20, 16, 12, 8, 4},    // (4,0) .. (0,4)
}};

// Stage s has s - 1 balls out: a 100-point line at stage 5 needs only four balls, so it must run
// through the free centre.
int bingo_prize(int stage) {
  switch (stage) {
    case 5: return 100;
    case 6: return 50;
    case 7: return 25;
    case 8: return 10;
    case 9: return 5;
    case 10: return 2;
    case 11: return 1;
    case 12: return 1;
    default: return 0;
  }
}

// The range test comes before seen[v] is read, and a repeated code fails on its second appearance.
bool bingo_balls_valid(const std::int32_t (&balls)[kBingoBalls]) {
  bool seen[kBingoCells] = {};
  for (std::int32_t v : balls) {
    if (v < 0 || v >= kBingoCells || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

// Redraws until a free code comes up; at most ten codes are taken, so each try has at least 15 of
// 25 free.
void draw_balls(std::int32_t (&balls)[kBingoBalls], Random& rng) {
  bool taken[kBingoCells] = {};
  for (auto& ball : balls) {
    int v;
    do {
      v = rng.below(kBingoCells);
    } while (taken[v]);
    ball = v;
    taken[v] = true;
  }
}

// Element i holds code i until the card is filled or set.
BingoCard::BingoCard() {
  for (int i = 0; i < kBingoCells; ++i) cells_[i] = i;
}

// Retries grow as cells fill: the last code finds its one free cell with chance 1 in 25 per try.
void BingoCard::fill_randomly(Random& rng) {
  bool used[kBingoCells] = {};
  for (int n = 0; n < kBingoCells; ++n) {
    int c, r;
    do {
      c = rng.below(5);
      r = rng.below(5);
    } while (used[5 * c + r]);
    cells_[5 * c + r] = n;
    used[5 * c + r] = true;
  }
}

// Row r is elements r, 5 + r, ..., 20 + r. Direction 1 moves each code one column lower and wraps
// column 0 to column 4; any other direction slides the other way.
void BingoCard::slide_row(int r, int direction) {
  if (r < 0 || r > 4) return;
  if (direction == 1) {
    const std::int32_t first = cells_[r];
    for (int c = 0; c < 4; ++c) cells_[5 * c + r] = cells_[5 * (c + 1) + r];
    cells_[20 + r] = first;
  } else {
    const std::int32_t last = cells_[20 + r];
    for (int c = 4; c > 0; --c) cells_[5 * c + r] = cells_[5 * (c - 1) + r];
    cells_[r] = last;
  }
}

bool BingoCard::hit(int element, const std::int32_t (&balls)[kBingoBalls], int stage) const {
  if (element == kBingoCentre) return true;
  // Stage s uses balls 0..s-2, clamped to 0..11, so stage 1 or below finds no ball.
  const int out = std::clamp(stage - 1, 0, kBingoBalls);
  return std::find(balls, balls + out, cells_[element]) != balls + out;
}

int BingoCard::mark_lines(const std::int32_t (&balls)[kBingoBalls], int stage) {
  int won = 0;
  for (int l = 0; l < kBingoLines; ++l) {
    // Skipping paid lines makes each line pay once until clear_lines.
    if (line_paid[l]) continue;
    const bool complete = std::all_of(kBingoLineCells[l].begin(), kBingoLineCells[l].end(),
                                      [&](int e) { return hit(e, balls, stage); });
    if (!complete) continue;
    line_complete[l] = true;
    line_paid[l] = true;
    // The bounds keep the stage inside prize_lit's 13 entries; each line completed at one stage
    // adds its own prize.
    if (stage >= 2 && stage <= kBingoLastStage) prize_lit[stage] = true;
    won += bingo_prize(stage);
  }
  return won;
}

void BingoCard::clear_lines() {
  std::fill(std::begin(line_complete), std::end(line_complete), false);
  std::fill(std::begin(line_paid), std::end(line_paid), false);
  std::fill(std::begin(prize_lit), std::end(prize_lit), false);
}

}  // namespace tarvik
