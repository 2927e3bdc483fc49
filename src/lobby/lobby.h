// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The waiting room (screen 0): three pages of tables, the Reversi tables, the
// Bingo hall and the Old Maid tables, each a list of rows with a status word
// on the left half, and a menu on the right half that hands the client over
// to a game. Two arrows in the title bar switch pages.
//
// Pointer and menu state lives in the context (selected_row, menu_open,
// lit_menu_item), because the games read it; the page and the arrow highlights
// are the lobby's own. Nothing of it is sent.
#include <functional>

#include "lobby/screen.h"
#include "record/context.h"

namespace tarvik {

// Where the lobby's menu hands the client over, each called after sound 2.
// An entry left empty does nothing (its game is not there yet).
struct LobbyHandovers {
  std::function<void()> reserve_reversi_seat;        // a seat at Reversi table selected_row
  std::function<void()> cancel_reversi_reservation;  // give that seat up
  std::function<void()> watch_reversi;               // watch Reversi table selected_row
  std::function<void()> enter_bingo_hall;
  std::function<void()> open_old_maid_table;  // open or enter Old Maid table selected_row
};

class Lobby : public Screen {
 public:
  enum Page { kReversiPage = 0, kBingoPage = 1, kOldMaidPage = 2 };

  explicit Lobby(Context& ctx) : ctx_(ctx) {}

  LobbyHandovers& handovers() { return handovers_; }

  void paint(int screen, MediaEngine& engine) override;
  void mouse_move(int screen, int x, int y) override;
  void mouse_up(int screen, MouseButton button, int x, int y) override;

  int page() const { return page_; }
  void set_page(int page) { page_ = page; }
  bool arrow_left_hot() const { return arrow_left_hot_; }
  bool arrow_right_hot() const { return arrow_right_hot_; }

  // Row k (1..5) covers 32k < y < 32k + 32; 0 for the lines between rows,
  // the title bar and below the last row.
  static int row_band(int y);

 private:
  // A row number that names a table, 1..5.
  static bool is_table(int n);
  // Status of Reversi table n, 1..5.
  int reversi_state(int table) const;
  void track_rows(int x, int y);
  void track_menu(int x, int y);
  void open_menu();
  void close_menu();
  // The page arrows, left button only, with their sound. True when the
  // page changed.
  bool page_arrows(MouseButton button, int x, int y);
  void hand_over(const std::function<void()>& to);

  void reversi_page_click(MouseButton button, int x, int y);
  void bingo_page_click(MouseButton button, int x, int y);
  void old_maid_page_click(MouseButton button, int x, int y);

  Context& ctx_;
  LobbyHandovers handovers_;
  int page_ = kReversiPage;
  bool arrow_left_hot_ = false;
  bool arrow_right_hot_ = false;
};

}  // namespace tarvik
