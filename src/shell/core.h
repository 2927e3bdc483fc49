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
    drawn_key.reset();
    password_typed = false;
    games_.reset();
    games_.emplace(ctx, lounge.receiver());
  }

  Context ctx;
  Lounge lounge{ctx};
  // The key this client drew for the private lounge it hosts: in memory
  // only, for the invite links; or whether the lounge's password was typed
  // (then no link carries it).
  std::optional<invite::LoungeSecret> drawn_key;
  bool password_typed = false;

 private:
  std::optional<Games> games_{std::in_place, ctx, lounge.receiver()};
};

}  // namespace tarvik
