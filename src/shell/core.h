// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The UI-free core as the window holds it: the context with the record, the
// lounge (session and receive side) and the games, which register with the
// lounge's receive side. The window's pages work on it; a player who goes
// back to the set-up gets the lounge and the games anew.
#include <optional>

#include "games/games.h"
#include "invite/lounge_secret.h"
#include "lounge/lounge.h"
#include "record/context.h"

namespace tarvik {

struct Core {
  explicit Core(WindowPort& window) : ctx(window) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  Games& games() { return *games_; }
  // Everything as at start but the player's name: no session, the lounge and
  // the games as new. Not while a message or an action is being handled.
  void start_afresh() {
    ctx.start_afresh();  // first: nothing pending on the timeline refers to the games
    lounge.reset();
    lounge_key.reset();
    password_typed = false;
    games_.reset();
    games_.emplace(ctx, lounge.receiver());
  }

  Context ctx;
  Lounge lounge{ctx};
  // The private lounge's key this client holds, in memory only, for the
  // invite links it makes while it hosts (a host change included): the key
  // it drew for the lounge it opened, or the one in the link it joined by.
  std::optional<invite::LoungeSecret> lounge_key;
  // The lounge's password was typed, opening it or joining it: no link
  // carries it.
  bool password_typed = false;

 private:
  std::optional<Games> games_{std::in_place, ctx, lounge.receiver()};
};

}  // namespace tarvik
