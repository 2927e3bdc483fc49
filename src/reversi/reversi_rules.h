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

// How the last game at this client's table ended.
enum class GameResult { None, RedWon, WhiteWon, Draw };

class ReversiRules {
 public:
  explicit ReversiRules(Context& ctx) : ctx_(ctx) {}

  // Board t (0..4) at the start position.
  void set_up_board(int t);
  bool cell_empty(int x, int y, int t) const;
  // A stone of this client's colour at (x, y) brackets at least one line.
  bool turns_a_line(int x, int y, int t) const;
  bool is_legal_move(int x, int y, int t) const;
  // Places a stone of colour c on the board of screen s and turns what it
  // brackets, frame by frame on the timeline.
  void play_stone(int x, int y, int c, int s);
  // Counts the board of screen s; a full board or a colour wiped out ends
  // the game for a client at that table and pays its points.
  void end_if_over(int s);

  // Local state of this client's own table (never sent).
  int own_colour = 0;  // kRed or kWhite while seated
  bool own_turn = false;
  bool seated = false;
  bool game_over = false;
  GameResult result = GameResult::None;

 private:
  void end_game(GameResult result);
  void gain(int points);
  void animate_cell(int x, int y, int t, int c);
  void turn_line(int x, int y, int t, int c, int dx, int dy);

  Context& ctx_;
};

// True when (x, y) is a cell of the board.
constexpr bool on_board(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }

}  // namespace tarvik
