#pragma once
// The lounge's core: the waiting room, the screen router and every game,
// wired together here and nowhere else. Each game is registered in three
// places at once: with the router (its screens), with the receive side (its
// message handlers) and with the lobby's menu (where the lobby hands a
// client over to it). The window and the tests build this same object, so
// they run the same wiring.
#include <functional>

#include "lobby/lobby.h"
#include "lobby/screen_router.h"
#include "net/context.h"
#include "net/receiver.h"
#include "reversi/reversi_rules.h"
#include "reversi/reversi_tables.h"

namespace tarvik {

class Games {
 public:
  Games(Context& ctx, Receiver& receiver);
  // Takes every registration back from the receive side.
  ~Games();
  Games(const Games&) = delete;
  Games& operator=(const Games&) = delete;

  // The player's points at start: they live only while the program runs.
  void start_points(int points);
  // The lobby's layout is up: the caption names the waiting room from now on.
  void name_waiting_room();

  // A button release as it is made, turned into what it does, which runs
  // once no message or other action is being handled. It is judged by the
  // state it was made in: it acts only on the screen it was made on, and it
  // moves or passes at a Reversi table only if the turn was this client's.
  std::function<void()> mouse_up(MouseButton button, int x, int y);

  Lobby& lobby() { return lobby_; }
  ScreenRouter& screens() { return screens_; }
  ReversiRules& reversi_rules() { return reversi_rules_; }
  ReversiTables& reversi() { return reversi_; }

 private:
  Context& ctx_;
  Receiver& receiver_;
  Lobby lobby_{ctx_};
  ScreenRouter screens_{ctx_, &lobby_};
  ReversiRules reversi_rules_{ctx_};
  ReversiTables reversi_{ctx_, reversi_rules_};
};

}  // namespace tarvik
