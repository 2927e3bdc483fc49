// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The receive side: what one delivered message does to this client. System
// messages keep the player table, the count and the host role; player
// messages are checked and dispatched on their type.
//
// A player message counts whoever sent it: the session vouches for the
// sender's id and hands every client the same messages in one order, so a
// client that handled fewer (say, those of a player whose announce has not
// reached it yet) would keep a table nobody else has. The player table only
// names the players, from their announces.
//
// A client that joined takes the shared tables from the host's state sync,
// which shows what the host had handled when the player joined and nothing
// later. So what the games would hear before that sync (every player message
// but a chat line, an announce or the host's tables, and every departure)
// was not yet in it: it waits, and is handled right after the sync in the
// order it came, as on the host. A new host's seat holders end the wait too
// (the host left before it answered), and so does becoming host. The sync is taken
// only then: one the host sends when somebody else joins is older than what
// every client present has handled by the time it arrives.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "record/context.h"
#include "receive/game_handlers.h"
#include "receive/player_table.h"

namespace tarvik {

class Receiver {
 public:
  Receiver(Context& ctx, PlayerTable& players);

  // A game registers its handlers here; nullptr puts back the ones that do nothing.
  void set_reversi(ReversiHandlers* h) { reversi_ = h ? h : &no_reversi_; }
  void set_bingo(BingoHandlers* h) { bingo_ = h ? h : &no_bingo_; }
  void set_old_maid(OldMaidHandlers* h) { old_maid_ = h ? h : &no_old_maid_; }

  // Called when the session says this client is out of it for good; it
  // runs inside the handling of that message, so it should only take note.
  void set_session_lost(std::function<void()> lost) { session_lost_ = std::move(lost); }

  // Tells every game that the lobby has opened. A client that does not host
  // the session joined it, and waits for the host's tables from now on.
  void lobby_opened();

  // True while this client waits for the host's tables.
  bool awaiting_host_tables() const { return awaiting_host_tables_; }

  // One message as the session delivered it: from id 0 a system message,
  // otherwise a player message from that sender. Any size, any content.
  void handle(std::uint32_t from, std::span<const std::uint8_t> data);

 private:
  enum class Redraw { Never, WhenAccepted, Always };
  struct Row {
    unsigned accept;  // Accept bits, all of which must hold
    Redraw redraw;
    void (*apply)(Receiver&, const StatePacket&);  // nullptr: a type nobody sends
  };
  static const Row& row(int type);

  void system_message(std::span<const std::uint8_t> data);
  void player_joined(std::uint32_t id);
  void player_left(std::uint32_t id);
  void became_host();
  void player_message(std::uint32_t from, const StatePacket& rx);
  void dispatch(std::uint32_t from, const StatePacket& rx);
  void announce_from_stranger(std::uint32_t from, const StatePacket& rx);
  void games_hear_departure(const PlayerEntry& who);

  // A player message, or a departure, that came before the host's tables.
  struct Held {
    std::uint32_t sender = 0;  // of the message
    StatePacket message{};
    std::optional<PlayerEntry> departed;  // set for a departure
  };
  void hold(Held held);
  void handle_held(const Held& held);
  // The host's tables have come (or will not): what waited is handled now.
  void stop_awaiting_host_tables();
  bool accepted(unsigned accept, const StatePacket& rx) const;
  void apply_state_sync(const StatePacket& rx);

  Context& ctx_;
  PlayerTable& players_;
  ReversiHandlers no_reversi_;
  BingoHandlers no_bingo_;
  OldMaidHandlers no_old_maid_;
  ReversiHandlers* reversi_ = &no_reversi_;
  BingoHandlers* bingo_ = &no_bingo_;
  OldMaidHandlers* old_maid_ = &no_old_maid_;
  std::uint32_t sender_ = 0;  // of the player message being handled
  bool awaiting_host_tables_ = false;
  std::deque<Held> held_;
  std::function<void()> session_lost_;
};

}  // namespace tarvik
