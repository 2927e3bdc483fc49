// SPDX-License-Identifier: GPL-3.0-or-later
#include "reversi/reversi_screen.h"

#include <string>

#include "media/media_engine.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Regions of the play area on the table screen.
bool on_board_area(int x, int y) { return in(x, 5, 275) && in(y, 5, 275); }
bool on_pass_button(int x, int y) { return in(x, 281, 479) && in(y, 101, 131); }
bool on_leave_button(int x, int y) { return in(x, 281, 479) && in(y, 243, 279); }

// The screen's texts, in CP932 once.
struct Texts {
  std::string pass = sjis::from_utf8("パス");
  std::string wait = sjis::from_utf8("...Wait");
  std::string leave = sjis::from_utf8("退室");
  std::string draw = sjis::from_utf8("ドロー");
  std::string winner = sjis::from_utf8("勝者");
};
const Texts& texts() {
  static const Texts t;
  return t;
}

// Sprite sheet slots.
constexpr int kParts = 0;
constexpr int kStones = 1;
constexpr int kBoard = 2;

// One cell of a board by its value: still stones, or the tall frames of a
// stone that turns over (only their lower half on the top row).
void draw_cell(MediaEngine& e, int x, int y, int v) {
  const int dx = 34 * x + 5;
  const int dy = 34 * y + 5;
  if (v == kRed) {
    e.draw_sprite(dx, dy, 32, 32, kStones, 33, 0, 32, 32, kBlitKeySrc);
  } else if (v == kWhite) {
    e.draw_sprite(dx, dy, 32, 32, kStones, 0, 0, 32, 32, kBlitKeySrc);
  } else if ((v >= 10 && v <= 19) || (v >= 20 && v <= 29)) {
    const bool to_red = v < 20;
    const int f = v - (to_red ? 10 : 20);
    const int strip = to_red ? 35 : 100;
    if (y >= 1)
      e.draw_sprite(dx, 34 * y - 27, 32, 64, kStones, 33 * f, strip, 32, 64, kBlitKeySrc);
    else
      e.draw_sprite(dx, 5, 32, 32, kStones, 33 * f, strip + 32, 32, 32, kBlitKeySrc);
  }
}

}  // namespace

ReversiScreen::ReversiScreen(Context& ctx, ReversiRules& rules, ReversiTables& tables)
    : ctx_(ctx), rules_(rules), tables_(tables) {}

void ReversiScreen::mouse_move(int /*n*/, int x, int y) {
  ctx_.lit_menu_item = 0;
  if (rules_.own_turn) {
    if (on_board_area(x, y)) {
      cursor_x = x - 4;
      cursor_y = y - 4;
    }
    if (on_pass_button(x, y) && rules_.seated) ctx_.lit_menu_item = 1;
  }
  if (on_leave_button(x, y)) {
    ctx_.menu_open = false;
    ctx_.lit_menu_item = 2;
  }
  ctx_.win.redraw();
}

void ReversiScreen::mouse_up(int n, MouseButton /*button*/, int x, int y) {
  // A click made while the opponent's stone turned was not made in this
  // client's turn, even when the turn has come by the time it is handled.
  const bool in_turn = rules_.own_turn && click_in_turn_;
  if (in_turn && on_board_area(x, y)) {
    cursor_x = x - 4;
    cursor_y = y - 4;
    tables_.move_at(n, cursor_x / 34, cursor_y / 34);
    return;  // the board and the two buttons do not overlap
  }
  if (in_turn && on_pass_button(x, y) && rules_.seated) tables_.pass();
  if (on_leave_button(x, y)) tables_.leave_table(n);
}

void ReversiScreen::paint(int n, MediaEngine& e) {
  const int t = n - 1;
  const auto& sp = ctx_.sp;
  e.draw_sprite(0, 0, 480, 280, kParts, 0, 0, 32, 32, 0);
  e.draw_sprite(4, 4, 272, 272, kBoard, 0, 0, 272, 272, 0);
  e.draw_sprite(280, 0, 200, 280, kParts, 32, 32, 32, 32, 0);
  e.draw_sprite(280, 0, 32, 32, kStones, 33, 0, 32, 32, kBlitKeySrc);
  e.draw_sprite(280, 32, 32, 32, kStones, 0, 0, 32, 32, kBlitKeySrc);
  e.draw_text(320, 8, 16, kTextWhite, sp.seat_name_text(t, 0).c_str());
  e.draw_text(320, 40, 16, kTextWhite, sp.seat_name_text(t, 1).c_str());
  if (ctx_.lit_menu_item == 1) e.draw_sprite(280, 100, 200, 32, kParts, 0, 32, 32, 32, 0);
  if (ctx_.lit_menu_item == 2) e.draw_sprite(280, 248, 200, 32, kParts, 0, 32, 32, 32, 0);
  const Texts& tx = texts();
  e.draw_text(280, 100, 32, kTextWhite, tx.pass.c_str());
  if (!rules_.own_turn) e.draw_text(280, 150, 32, kTextWhite, tx.wait.c_str());
  e.draw_text(280, 248, 32, kTextWhite, tx.leave.c_str());
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) draw_cell(e, x, y, sp.cell(x, y, t));
  const int cx = cursor_x / 34, cy = cursor_y / 34;
  if (rules_.own_turn && on_board(cx, cy) && rules_.cell_empty(cx, cy, t))
    e.draw_sprite(34 * cx + 5, 34 * cy + 5, 32, 32, kStones, 67, 0, 32, 32, kBlitKeySrc);
  if (rules_.game_over) {
    if (rules_.result == GameResult::Draw) {
      e.draw_text(85, 145, 64, kTextBlack, tx.draw.c_str());
      e.draw_text(80, 140, 64, kTextBlue, tx.draw.c_str());
    } else {
      e.draw_text(101, 145, 64, kTextBlack, tx.winner.c_str());
      e.draw_text(96, 140, 64, kTextBlue, tx.winner.c_str());
      const std::string name = sp.seat_name_text(t, rules_.result == GameResult::RedWon ? 0 : 1);
      e.draw_text(37, 217, 32, kTextBlack, name.c_str());
      e.draw_text(32, 210, 32, kTextBlue, name.c_str());
    }
  }
}

}  // namespace tarvik
