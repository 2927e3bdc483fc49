// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the five Reversi boards kept in the state record: the start
// position, the legality test of this client's colour, placing a stone with the
// stone-turn animation (frames on the core's timeline: what follows a move
// goes after it with Timeline::then), and the count that ends a game and pays
// points.

#include "record/context.h"

namespace tarvik {

// Cell values: 0 empty, 1 red (first seat, moves first), 2 white; while a
// stone turns, 10 + f (turning red) or 20 + f (turning white), f = 0..9.
inline constexpr int kEmpty = 0;
inline constexpr int kRed = 1;
inline constexpr int kWhite = 2;

// Game results.
inline constexpr int kRedWon = 0;
inline constexpr int kWhiteWon = 1;
inline constexpr int kDraw = 2;

class ReversiRules {
 public:
  explicit ReversiRules(Context& ctx) : ctx_(ctx) {}

  void o_c(int t);
  bool o_t_o(int x, int y, int t) const;
  bool o_t_a(int x, int y, int t) const;
  bool o_t_s(int x, int y, int t) const;
  void o_anime(int x, int y, int c, int s);
  void o_end(int s);

  // Local state of this client's own table (never sent).
  int my_color = 0;
  int my_turn = 0;
  int seated = 0;
  int game_over = 0;
  int result = 0;

 private:
  void end_game(int result);
  void gain(int points);
  void animate_cell(int x, int y, int t, int c);
  void turn_line(int x, int y, int t, int c, int dx, int dy);

  Context& ctx_;
};

// True when (x, y) is a cell of the board.
constexpr bool on_board(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }

}  // namespace tarvik
