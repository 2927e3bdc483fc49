// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every game hears from the receive side besides its own message
// types: the lobby opening, players coming and going, the host's tables and
// the host change. A game hands itself to the Receiver (add_game) with a
// handler for each of its types (on_message); everything here does nothing
// unless the game needs it.
#include <cstdint>

#include "receive/player_table.h"
#include "record/state_packet.h"

namespace tarvik {

class GameHandlers {
 public:
  virtual ~GameHandlers() = default;
  // The lobby has just opened (the boards get their starting position).
  virtual void lobby_opened() {}
  // A newcomer has been greeted (announce, and the state sync from the host).
  virtual void player_joined(std::uint32_t /*id*/) {}
  // The session reports the player gone (after it left the player table).
  virtual void player_left(const PlayerEntry& /*player*/) {}
  // The host's state sync has just replaced the shared tables; `sync` is the
  // host's record, for what a game keeps of its own.
  virtual void state_synced(const StatePacket& /*sync*/) {}
  // This client has just become the session's host.
  virtual void became_host() {}
  // False while a client that joined has not taken the host's tables of
  // this game (the seat holders end the wait only once every game has them).
  virtual bool tables_known() const { return true; }
};

}  // namespace tarvik
