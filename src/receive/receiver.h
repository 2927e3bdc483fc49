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
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "record/context.h"
#include "receive/game_handlers.h"
#include "receive/player_table.h"
#include "record/message_types.h"

namespace tarvik {

class Receiver {
 public:
  Receiver(Context& ctx, PlayerTable& players);

  // What handles one type of player message: the received record and the
  // sender's id, which the session vouches for. It is called only once the
  // message has passed its type's checks (the table in receiver.cpp).
  using MessageHandler = std::function<void(const StatePacket&, std::uint32_t sender)>;

  // A game hands in itself, to hear of the lobby opening, players coming and
  // going, the host's tables and the host change (in the order games were
  // added), and a handler for each message type it handles. A type nobody
  // handles is ignored.
  void add_game(GameHandlers& game) { games_.push_back(&game); }
  void on_message(int type, MessageHandler handler);
  template <class Game>
  void on_message(int type, Game& game, void (Game::*handle)(const StatePacket&, std::uint32_t)) {
    on_message(type, [&game, handle](const StatePacket& rx, std::uint32_t sender) { (game.*handle)(rx, sender); });
  }
  // Some types are taken only by a client in a game's role.
  enum class Role { BingoHallPlayer, OldMaidTableHost };
  void set_role_check(Role role, std::function<bool()> holds);
  // Takes back every game, handler and role check a game handed in.
  void forget_games();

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
  void system_message(std::span<const std::uint8_t> data);
  void player_joined(std::uint32_t id);
  void player_left(std::uint32_t id);
  void became_host();
  void player_message(std::uint32_t from, const StatePacket& rx);
  void dispatch(std::uint32_t from, const StatePacket& rx);
  void announce_from_stranger(std::uint32_t from, const StatePacket& rx);
  void games_hear_departure(const PlayerEntry& who);
  bool every_game_knows_its_tables() const;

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
  void show_chat(const StatePacket& rx, std::uint32_t sender);
  void apply_state_sync(const StatePacket& rx, std::uint32_t sender);

  Context& ctx_;
  PlayerTable& players_;
  std::vector<GameHandlers*> games_;
  std::array<MessageHandler, kMessageTypes> handlers_;  // by type
  std::function<bool()> hall_player_check_, table_host_check_;
  bool awaiting_host_tables_ = false;
  std::deque<Held> held_;
  std::function<void()> session_lost_;
};

}  // namespace tarvik
