// SPDX-License-Identifier: GPL-3.0-or-later
#include "games/games.h"

#include "record/sjis.h"

namespace tarvik {

// Only the Old Maid tables and the Bingo hall take rng; the other members are built by their own
// initialisers, in declaration order, before this body runs.
Games::Games(Context& ctx, Receiver& receiver, Random& rng)
    : ctx_(ctx), receiver_(receiver), old_maid_(ctx, rng), bingo_(ctx, rng) {
  screens_.add(kScreenLobby, kScreenLobby, &lobby_);
  // Reversi: tables 1..5.
  screens_.add(1, kReversiTables, &reversi_screen_);
  // After the handlers are registered, message types for the Reversi tables reach reversi_.
  reversi_.register_with(receiver_);
  LobbyHandovers& h = lobby_.handovers();
  // The handovers capture this, so lobby menu choices call into the games of this object.
  h.reserve_reversi_seat = [this] { reversi_.reserve_seat(); };
  h.cancel_reversi_reservation = [this] { reversi_.cancel_reservation(); };
  h.watch_reversi = [this] { reversi_.watch_table(); };
  // Bingo: the hall, screen 6.
  screens_.add(kScreenBingo, kScreenBingo, &bingo_screen_);
  bingo_.register_with(receiver_);
  h.enter_bingo_hall = [this] { bingo_.enter_hall(); };

  // Old Maid: tables 1..5 on screens 7..11.
  screens_.add(kScreenOldMaidFirst, kScreenOldMaidFirst + kOldMaidTables - 1, &old_maid_screen_);
  old_maid_.register_with(receiver_);
  h.open_old_maid_table = [this] { old_maid_.open_table(); };
}

// The receive side holds registrations to these members, so they are withdrawn before the members
// are destroyed.
Games::~Games() { receiver_.forget_games(); }

void Games::start_points(int points) { ctx_.sp.points = points; }

std::function<void()> Games::action_for_release(MouseButton button, int x, int y) {
  const int screen = ctx_.sp.screen;
  const bool in_turn = reversi_rules_.own_turn;
  // The screen and the turn are captured at release, while the closure runs later; so a screen
  // change in between makes it do nothing.
  return [this, button, x, y, screen, in_turn] {
    if (ctx_.sp.screen != screen) return;
    // The click is judged by the turn at release, and afterwards the flag goes back to true, so
    // other calls see it as if in turn.
    reversi_screen_.set_click_in_turn(in_turn);
    screens_.button_released(button, x, y);
    reversi_screen_.set_click_in_turn(true);
  };
}

void Games::name_waiting_room() { ctx_.room_title = sjis::from_utf8("待合室"); }

int Games::hall_tick_ms() const { return tarvik::hall_tick_ms(); }

}  // namespace tarvik
