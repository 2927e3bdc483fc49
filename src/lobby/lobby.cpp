// SPDX-License-Identifier: GPL-3.0-or-later
#include "lobby/lobby.h"

#include <array>
#include <string>

#include "media/media_engine.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

// Regions of the parts sheet (slot 0).
constexpr int kPartsSheet = 0;
constexpr int kGreenX = 0, kGreenY = 0;      // felt-green swatch
constexpr int kBlackX = 32, kBlackY = 0;     // near-black swatch
constexpr int kPinkX = 0, kPinkY = 32;       // pink swatch
constexpr int kTealX = 32, kTealY = 32;      // dark teal swatch
// Arrow sprites sit in the row below the swatches, the left one at x 0 and the right one at x 32.
constexpr int kArrowLeftX = 0, kArrowRightX = 32, kArrowY = 64;

constexpr int kRowHeight = 32;
// Both table pages list five tables.
constexpr int kTableRows = kReversiTables;
// Lets one row count, row_band and is_table serve both the Reversi and Old Maid pages.
static_assert(kOldMaidTables == kTableRows);
// Splits the 480-pixel-wide window in two.
constexpr int kHalf = 240;     // the rows left of it, the menu right of it
constexpr int kTextHeight = 32;
constexpr int kSoundClick = 2;

// Reversi table states.
constexpr int kTablePlaying = 2;

// The lobby's texts, CP932 as the engine draws them.
struct Texts {
  std::array<std::string, 5> row_label;
  std::string empty, wanted, playing;
  std::string reserve, cancel, watch, join;
  std::array<std::string, 3> title;
};

const Texts& texts() {
  // Built once, on first call, from UTF-8 literals converted to CP932.
  static const Texts t = [] {
    auto s = [](const char* utf8) { return sjis::from_utf8(utf8); };
    Texts x;
    x.row_label = {s("１："), s("２："), s("３："), s("４："), s("５：")};
    x.empty = s("空席");
    x.wanted = s("募集");
    x.playing = s("プレイ中");
    x.reserve = s("予約");
    x.cancel = s("予約取消");
    x.watch = s("観戦");
    x.join = s("参加");
    x.title = {s("リバーシ"), s("ビンゴ"), s("ババ抜き")};
    return x;
  }();
  return t;
}

// Stretches the 32 x 32 swatch at (sx, sy) over a rectangle, opaque.
void stretch(MediaEngine& e, int sx, int sy, int x, int y, int w, int h) {
  e.draw_sprite(x, y, w, h, kPartsSheet, sx, sy, 32, 32, 0);
}

void text(MediaEngine& e, int x, int y, const std::string& cp932) {
  e.draw_text(x, y, kTextHeight, kTextWhite, cp932.c_str());
}

// The title bar is y 1..31; each arrow is 31 pixels wide at one end, x 1..31 and x 449..479.
bool in_title_bar(int y) { return y >= 1 && y <= 31; }
bool on_left_arrow(int x, int y) { return in_title_bar(y) && x >= 1 && x <= 31; }
bool on_right_arrow(int x, int y) { return in_title_bar(y) && x >= 449 && x <= 479; }

}  // namespace

// Row k spans y strictly between 32k and 32k + 32: y 70 gives row 2, while y 64 (a border) and
// anything in the title bar give 0.
int Lobby::row_band(int y) {
  for (int k = 1; k <= kTableRows; ++k)
    if (y > kRowHeight * k && y < kRowHeight * k + kRowHeight) return k;
  return 0;
}

bool Lobby::is_table(int n) { return n >= 1 && n <= kTableRows; }

// Tables count from 1, so table must be 1..kTableRows.
int Lobby::reversi_state(int table) const { return ctx_.sp.table_state[table - 1]; }

// --- drawing ---

void Lobby::paint(int /*screen*/, MediaEngine& e) {
  const Texts& t = texts();
  stretch(e, kGreenX, kGreenY, 0, 0, 480, 280);

  // The Bingo page shows a single row.
  const int rows = page_ == kBingoPage ? 1 : kTableRows;
  if (ctx_.selected_row >= 1 && ctx_.selected_row <= rows)
    stretch(e, kPinkX, kPinkY, 0, kRowHeight * ctx_.selected_row, kHalf, kRowHeight);
  for (int k = 1; k <= rows; ++k) {
    const int y = kRowHeight * k;
    text(e, 10, y, t.row_label[k - 1]);
    const std::string* status = nullptr;
    if (page_ == kReversiPage) {
      const int s = reversi_state(k);
      // Reversi states 0, 1 and 2 map to a status; any other value shows none.
      status = s == 0 ? &t.empty : s == 1 ? &t.wanted : s == 2 ? &t.playing : nullptr;
    } else if (page_ == kBingoPage) {
      status = ctx_.sp.bingo_open ? &t.playing : &t.empty;
    } else {
      const int s = ctx_.sp.old_maid_table_state[k - 1];
      status = s == 0 ? &t.empty : s == 1 ? &t.playing : nullptr;
    }
    if (status) text(e, 74, y, *status);
  }

  if (ctx_.menu_open) {
    stretch(e, kTealX, kTealY, kHalf, 0, kHalf, 280);
    // The Reversi menu has three items; the other pages' menus have one.
    const int items = page_ == kReversiPage ? 3 : 1;
    if (ctx_.lit_menu_item >= 1 && ctx_.lit_menu_item <= items)
      stretch(e, kPinkX, kPinkY, kHalf, kRowHeight * ctx_.lit_menu_item, kHalf, kRowHeight);
    if (page_ == kReversiPage) {
      text(e, kHalf, 32, t.reserve);
      text(e, kHalf, 64, t.cancel);
      text(e, kHalf, 96, t.watch);
    } else {
      text(e, kHalf, 32, t.join);
    }
  }

  // The title bar covers the top of the menu.
  stretch(e, kBlackX, kBlackY, 0, 0, 480, 32);
  // A page outside 0..2 falls back to the first title.
  text(e, 192, 0, t.title[page_ >= 0 && page_ <= 2 ? page_ : 0]);

  if (page_ != kReversiPage) {
    // The pink highlight is drawn first and the arrow over it with source keying, so the highlight
    // shows around the arrow.
    if (arrow_left_hot_) e.draw_sprite(2, 0, 30, 32, kPartsSheet, kPinkX, kPinkY, 30, 32, 0);
    e.draw_sprite(0, 0, 32, 32, kPartsSheet, kArrowLeftX, kArrowY, 32, 32, kBlitKeySrc);
  }
  if (page_ != kOldMaidPage) {
    if (arrow_right_hot_) e.draw_sprite(448, 0, 30, 32, kPartsSheet, kPinkX, kPinkY, 30, 32, 0);
    e.draw_sprite(448, 0, 32, 32, kPartsSheet, kArrowRightX, kArrowY, 32, 32, kBlitKeySrc);
  }
}

// --- pointer ---

void Lobby::mouse_move(int /*screen*/, int x, int y) {
  // While the menu is open only its items light up; the rows and arrows stay as they were.
  if (ctx_.menu_open)
    track_menu(x, y);
  else
    track_rows(x, y);
  ctx_.win.redraw();
}

void Lobby::track_rows(int x, int y) {
  // Cleared first, so a pointer that leaves the rows lights nothing.
  ctx_.selected_row = 0;
  if (x < kHalf) {
    const int k = row_band(y);
    if (page_ == kBingoPage)
      ctx_.selected_row = k == 1 ? 1 : 0;
    else
      ctx_.selected_row = k;
  }
  arrow_left_hot_ = on_left_arrow(x, y);
  arrow_right_hot_ = on_right_arrow(x, y);
}

void Lobby::track_menu(int x, int y) {
  // selected_row stays on the table the menu was opened for.
  ctx_.lit_menu_item = 0;
  // Items light only for x 241..479.
  if (x <= kHalf || x >= 480) return;
  const int band = row_band(y);
  const bool reserved = ctx_.holds_reservation;
  if (page_ == kReversiPage) {
    if (!is_table(ctx_.selected_row)) return;
    const int state = reversi_state(ctx_.selected_row);
    // Reserve lights without a reservation on a table not playing, Cancel only while holding a
    // reservation, and Watch only on a playing table.
    if (band == 1 && !reserved && state != kTablePlaying) ctx_.lit_menu_item = 1;
    if (band == 2 && reserved) ctx_.lit_menu_item = 2;
    if (band == 3 && state == kTablePlaying) ctx_.lit_menu_item = 3;
  } else if (page_ == kBingoPage) {
    if (band == 1) ctx_.lit_menu_item = 1;
  } else {
    if (band == 1 && !reserved) ctx_.lit_menu_item = 1;
  }
}

// --- clicks ---

void Lobby::mouse_up(int /*screen*/, MouseButton button, int x, int y) {
  switch (page_) {
    case kReversiPage: reversi_page_click(button, x, y); break;
    case kBingoPage: bingo_page_click(button, x, y); break;
    case kOldMaidPage: old_maid_page_click(button, x, y); break;
    default: break;
  }
}

void Lobby::open_menu() {
  ctx_.menu_open = true;
  // The pointer is on the rows, not on an item: no item left lit from an
  // earlier menu.
  ctx_.lit_menu_item = 0;
  ctx_.win.redraw();
  ctx_.win.sound(kSoundClick);
}

void Lobby::close_menu() {
  ctx_.menu_open = false;
  ctx_.selected_row = 0;
  ctx_.win.redraw();
  ctx_.win.sound(kSoundClick);
}

bool Lobby::page_arrows(MouseButton button, int x, int y) {
  // Only left clicks turn the page, and an arrow at the last page in its direction does nothing.
  if (button != MouseButton::Left) return false;
  int to = page_;
  if (on_left_arrow(x, y) && page_ > kReversiPage) to = page_ - 1;
  else if (on_right_arrow(x, y) && page_ < kOldMaidPage) to = page_ + 1;
  if (to == page_) return false;
  page_ = to;
  ctx_.win.sound(kSoundClick);
  return true;
}

// The click sound plays even when no handler is set.
void Lobby::hand_over(const std::function<void()>& to) {
  ctx_.win.sound(kSoundClick);
  if (to) to();
}

void Lobby::reversi_page_click(MouseButton button, int x, int y) {
  // The same click then reaches the item check below, but x < 240 stops it before it can choose an
  // item.
  if (button == MouseButton::Left && x < kHalf && ctx_.selected_row != 0) open_menu();
  // A reserved seat keeps the menu open until the reservation ends.
  if (button == MouseButton::Right && !ctx_.holds_reservation) close_menu();
  if (!ctx_.menu_open) {
    // The new page shows at once, not only when the pointer next moves.
    if (page_arrows(button, x, y)) ctx_.win.redraw();
    return;
  }
  // Items answer from x = 281 on, though they light up from x = 241.
  if (button != MouseButton::Left || x < 281 || x > 479) return;
  if (!is_table(ctx_.selected_row)) return;
  const int band = row_band(y);
  const int state = reversi_state(ctx_.selected_row);
  if (band == 1 && !ctx_.holds_reservation && state < kTablePlaying)
    hand_over(handovers_.reserve_reversi_seat);
  else if (band == 2 && ctx_.holds_reservation)
    hand_over(handovers_.cancel_reversi_reservation);
  else if (band == 3 && state == kTablePlaying)
    hand_over(handovers_.watch_reversi);
}

void Lobby::bingo_page_click(MouseButton button, int x, int y) {
  if (!ctx_.menu_open) {
    if (page_arrows(button, x, y)) ctx_.win.redraw();
    // Opens only when track_rows put the pointer on row 1.
    if (ctx_.selected_row == 1 && button == MouseButton::Left) open_menu();
    return;
  }
  // A right click closes the menu unless a reservation is held.
  if (button == MouseButton::Right && !ctx_.holds_reservation) {
    close_menu();
    return;
  }
  // Unlike Reversi, the item answers from x 241.
  if (button == MouseButton::Left && x >= 241 && x <= 479 && row_band(y) == 1 && !ctx_.holds_reservation)
    hand_over(handovers_.enter_bingo_hall);
}

void Lobby::old_maid_page_click(MouseButton button, int x, int y) {
  if (!ctx_.menu_open) {
    if (button == MouseButton::Left && x < kHalf && ctx_.selected_row != 0) open_menu();
    // Redraws after every click while the menu is closed, whether or not the page changed.
    page_arrows(button, x, y);
    ctx_.win.redraw();
    return;
  }
  // A right click here closes the menu whether or not a reservation is held.
  if (button == MouseButton::Left && x >= 241 && x <= 479 && row_band(y) == 1 && !ctx_.holds_reservation)
    hand_over(handovers_.open_old_maid_table);
  else if (button == MouseButton::Right)
    close_menu();
}

}  // namespace tarvik
