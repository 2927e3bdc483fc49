// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A player's Bingo card and what the drawn balls do to it. The 25 numbers are
// codes 0..24 (shown as 1..25); the cell in column c, row r is element 5c + r,
// and the centre cell (element 12) counts as hit whatever it holds. Cards and
// line flags stay on their client; only the balls travel.
#include <array>
#include <cstdint>

#include "record/random.h"
#include "record/state_packet.h"

namespace tarvik {

inline constexpr int kBingoCells = 25;
inline constexpr int kBingoLines = 12;
inline constexpr int kBingoLastStage = 12;  // all eleven balls out, closing
inline constexpr int kBingoCentre = 12;

// The five cells of each line, as card elements: columns 0..4, rows 0..4,
// the falling diagonal, the rising diagonal.
extern const std::array<std::array<int, 5>, kBingoLines> kBingoLineCells;

// Points for a line found complete at stage s (s - 1 balls out); none below 5.
int bingo_prize(int stage);

// Eleven distinct codes in 0..24, as every ball set must be.
bool bingo_balls_valid(const std::int32_t (&balls)[kBingoBalls]);

// The eleven balls of a game, all different, in drawing order.
void draw_balls(std::int32_t (&balls)[kBingoBalls], Random& rng);

class BingoCard {
 public:
  BingoCard();

  // Code in column c, row r.
  int at(int c, int r) const { return cells_[5 * c + r]; }
  const std::array<std::int32_t, kBingoCells>& cells() const { return cells_; }
  void set_cells(const std::array<std::int32_t, kBingoCells>& cells) { cells_ = cells; }

  // A new random card: each code to a random free cell, in order 0..24.
  void fill_randomly(Random& rng);
  // Slides row r (0..4) by one cell: direction 1 left, 0 right.
  void slide_row(int r, int direction);

  // Marks and pays the lines complete with the balls out at stage s (balls
  // 0..s-2); a line is paid once per game. Returns the points won.
  int mark_lines(const std::int32_t (&balls)[kBingoBalls], int stage);
  // True when the cell holding element i is hit at stage s.
  bool hit(int element, const std::int32_t (&balls)[kBingoBalls], int stage) const;

  // All line flags cleared, for a new game.
  void clear_lines();

  bool line_complete[kBingoLines] = {};  // complete: the screen shows arrows
  bool line_paid[kBingoLines] = {};  // paid in this game
  bool prize_lit[kBingoLastStage + 1] = {};  // a line paid at stage 2..12

 private:
  std::array<std::int32_t, kBingoCells> cells_;
};

}  // namespace tarvik
