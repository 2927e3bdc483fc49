// SPDX-License-Identifier: GPL-3.0-or-later
#include "reversi/reversi_rules.h"

#include "record/caption.h"

namespace tarvik {
namespace {

// The eight directions in the order they are examined.
struct Direction {
  int dx, dy;
};
constexpr Direction kDirections[] = {
    {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
};

// A direction is examined only when at least two cells lie that way: the
// neighbour and one beyond it that could bracket.
bool examinable(int x, int y, Direction d) {
  return on_board(x + 2 * d.dx, y + 2 * d.dy);
}

}  // namespace

void ReversiRules::set_up_board(int t) {
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) ctx_.sp.cell(x, y, t) = kEmpty;
  ctx_.sp.cell(3, 3, t) = kWhite;
  ctx_.sp.cell(4, 4, t) = kWhite;
  ctx_.sp.cell(4, 3, t) = kRed;
  ctx_.sp.cell(3, 4, t) = kRed;
}

bool ReversiRules::cell_empty(int x, int y, int t) const { return ctx_.sp.cell(x, y, t) == kEmpty; }

bool ReversiRules::turns_a_line(int x, int y, int t) const {
  const auto& sp = ctx_.sp;
  for (Direction d : kDirections) {
    if (!examinable(x, y, d)) continue;
    int n = sp.cell(x + d.dx, y + d.dy, t);
    if (n == kEmpty || n == own_colour) continue;
    for (int cx = x + 2 * d.dx, cy = y + 2 * d.dy; on_board(cx, cy); cx += d.dx, cy += d.dy) {
      int v = sp.cell(cx, cy, t);
      if (v == kEmpty) break;
      if (v == own_colour) return true;
    }
  }
  return false;
}

bool ReversiRules::is_legal_move(int x, int y, int t) const { return cell_empty(x, y, t) && turns_a_line(x, y, t); }

// Each frame of a turning stone: input waits (input_ready false) while it
// turns, and takes clicks again at its final colour.
void ReversiRules::animate_cell(int x, int y, int t, int c) {
  Timeline& timeline = ctx_.timeline;
  for (int k = 1; k <= 8; ++k)
    timeline.frame([this, x, y, t, c, k] {
      ctx_.input_ready = false;
      ctx_.sp.cell(x, y, t) = (c == kRed ? 10 : 20) + k;
    });
  timeline.frame([this, x, y, t, c] {
    ctx_.input_ready = true;
    ctx_.sp.cell(x, y, t) = c;
  });
}

// The stones of one direction from (x, y) that c brackets turn, nearest
// first, the bracketing stone too; then one sound. Nothing when the line is
// not bracketed.
void ReversiRules::turn_line(int x, int y, int t, int c, int dx, int dy) {
  const Direction d{dx, dy};
  const auto& sp = ctx_.sp;
  if (!examinable(x, y, d)) return;
  int n = sp.cell(x + d.dx, y + d.dy, t);
  if (n == kEmpty || n == c) return;
  int bx = -1, by = -1;
  for (int cx = x + 2 * d.dx, cy = y + 2 * d.dy; on_board(cx, cy); cx += d.dx, cy += d.dy) {
    int v = sp.cell(cx, cy, t);
    if (v == kEmpty) break;
    if (v == c) {
      bx = cx;
      by = cy;
      break;
    }
  }
  if (bx < 0) return;
  for (int cx = x + d.dx, cy = y + d.dy;; cx += d.dx, cy += d.dy) {
    animate_cell(cx, cy, t, c);
    if (cx == bx && cy == by) break;
  }
  ctx_.timeline.then([this] { ctx_.win.sound(0); });
}

void ReversiRules::play_stone(int x, int y, int c, int s) {
  const int t = s - 1;
  Timeline& timeline = ctx_.timeline;
  timeline.frame([this, x, y, t, c] { ctx_.sp.cell(x, y, t) = c; });
  // Each line is looked at when its turn comes, on the board as the lines
  // before it left it.
  for (Direction d : kDirections) timeline.then([this, x, y, t, c, d] { turn_line(x, y, t, c, d.dx, d.dy); });
}

void ReversiRules::end_game(GameResult r) {
  seated = false;
  own_turn = false;
  result = r;
  game_over = true;
}

void ReversiRules::gain(int points) {
  ctx_.sp.points += points;
  show_caption(ctx_);
}

void ReversiRules::end_if_over(int s) {
  const int t = s - 1;
  int red = 0, white = 0;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      int v = ctx_.sp.cell(x, y, t);
      red += v == kRed;
      white += v == kWhite;
    }
  const bool at_table = ctx_.sp.screen == s;
  if (at_table) {
    if (red == 0) {
      end_game(GameResult::WhiteWon);
      if (own_colour == kWhite) gain(2);
    }
    if (white == 0) {
      end_game(GameResult::RedWon);
      if (own_colour == kRed) gain(2);
    }
    if (red + white == 64) {
      if (red == white) {
        end_game(GameResult::Draw);
        gain(1);
      } else if (red > white) {
        end_game(GameResult::RedWon);
        if (own_colour == kRed) gain(2);
      } else {
        end_game(GameResult::WhiteWon);
        gain(1);
        if (own_colour == kWhite) gain(2);
      }
    }
  }
  ctx_.win.redraw();
}

}  // namespace tarvik
