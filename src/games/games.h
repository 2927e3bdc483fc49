// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lounge's core: the waiting room, the screen router and every game,
// wired together here and nowhere else. Each game is registered in three
// places at once: with the router (its screens), with the receive side (its
// message handlers) and with the lobby's menu (where the lobby hands a
// client over to it). The window and the tests build this same object, so
// they run the same wiring.
#include <functional>

#include "bingo/bingo_hall.h"
#include "bingo/bingo_screen.h"
#include "lobby/lobby.h"
#include "lobby/screen_router.h"
#include "record/context.h"
#include "record/random.h"
#include "receive/receiver.h"
#include "oldmaid/old_maid_screen.h"
#include "oldmaid/old_maid_tables.h"
#include "reversi/reversi_rules.h"
#include "reversi/reversi_screen.h"
#include "reversi/reversi_tables.h"

namespace tarvik {

class Games {
 public:
  // Old Maid deals, its computers and the Bingo hall's balls draw from rng
  // (the process's own unless a test or a benchmark gives one, to play the
  // same game again from a seed).
  Games(Context& ctx, Receiver& receiver, Random& rng = Random::process());
  // Takes every registration back from the receive side.
  ~Games();
  Games(const Games&) = delete;
  Games& operator=(const Games&) = delete;

  // The player's points at start: they live only while the program runs.
  void start_points(int points);
  // The lobby's layout is up: the caption names the waiting room from now on.
  void name_waiting_room();
  // The interval of the Bingo hall's clock, for the window's timer.
  int hall_tick_ms() const;

  // A button release as it is made, turned into what it does, which runs
  // once no message or other action is being handled. It is judged by the
  // state it was made in: it acts only on the screen it was made on, and it
  // moves or passes at a Reversi table only if the turn was this client's.
  std::function<void()> action_for_release(MouseButton button, int x, int y);

  Lobby& lobby() { return lobby_; }
  ScreenRouter& screens() { return screens_; }
  ReversiRules& reversi_rules() { return reversi_rules_; }
  ReversiTables& reversi() { return reversi_; }
  ReversiScreen& reversi_screen() { return reversi_screen_; }
  OldMaidTables& old_maid() { return old_maid_; }
  OldMaidScreen& old_maid_screen() { return old_maid_screen_; }
  BingoHall& bingo() { return bingo_; }
  BingoScreen& bingo_screen() { return bingo_screen_; }

 private:
  Context& ctx_;
  Receiver& receiver_;
  Lobby lobby_{ctx_};
  ScreenRouter screens_{ctx_};
  ReversiRules reversi_rules_{ctx_};
  ReversiTables reversi_{ctx_, reversi_rules_};
  ReversiScreen reversi_screen_{ctx_, reversi_rules_, reversi_};
  OldMaidTables old_maid_;
  OldMaidScreen old_maid_screen_{ctx_, old_maid_};
  BingoHall bingo_;
  BingoScreen bingo_screen_{ctx_, bingo_};
};

}  // namespace tarvik
