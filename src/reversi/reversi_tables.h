// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five Reversi tables over the network: seat reservations from the lobby,
// who holds each seat, the moves, passes and leaving the table screen asks
// for (reversi_screen.h), and the messages that keep every client's copy of
// the tables in step. Nobody arbitrates; every client applies the same rules
// to the same messages in the same order.
#include <cstdint>
#include <deque>
#include <string_view>

#include "record/context.h"
#include "receive/game_handlers.h"
#include "receive/receiver.h"
#include "record/message_types.h"
#include "reversi/reversi_rules.h"

namespace tarvik {

class ReversiTables : public GameHandlers {
 public:
  ReversiTables(Context& ctx, ReversiRules& rules);

  // Hands the receive side this game and a handler for each of its message types.
  void register_with(Receiver& receiver);

  // What the receive side hands over.
  void lobby_opened() override;
  void player_left(const PlayerEntry& player) override { on_player_left(player.dpid); }
  // The host hands a newcomer the tables with their holders.
  void player_joined(std::uint32_t id) override;
  // A new host hands them to whoever still waits for them.
  void became_host() override;

  // From the lobby menu, for table selected_row.
  void reserve_seat();
  void cancel_reservation();
  // Watches table selected_row: its screen, with a fresh chat log.
  void watch_table();

  // From the table screen n, in this client's turn: a move at cell (cx, cy)
  // when it is legal (its stones turn, then it goes out; an illegal cell
  // keeps the turn), or a pass.
  void move_at(int n, int cx, int cy);
  void pass();
  // The leave button: a player asks first and frees the table, a watcher
  // goes back alone, a player whose game ended leaves the table empty.
  void leave_table(int n);

  // Received messages; sender is the id the session vouches for.
  void on_reserve(const StatePacket& in, std::uint32_t sender);
  void on_game_start(const StatePacket& in, std::uint32_t sender);
  void on_cancel(const StatePacket& in, std::uint32_t sender);
  void on_move(const StatePacket& in, std::uint32_t sender);
  void on_pass(const StatePacket& in, std::uint32_t sender);
  void on_leave(const StatePacket& in, std::uint32_t sender);
  // A newcomer takes the host's tables and holders, once; a client that
  // knows the tables already keeps its own.
  void on_seat_holders(const StatePacket& in, std::uint32_t sender);
  // A player left the session: the tables it sat at are freed.
  void on_player_left(std::uint32_t id);

  // The tables with their holders as the host sends them to a newcomer,
  // named by its id (0: a new host's, for whoever still waits).
  void send_seat_holders(std::uint32_t newcomer);
  // Writes the holder ids into a record's text field, where a seat-holders
  // message carries them: table t, seat s at 4 * (2t + s), 0 for none.
  void write_holders(StatePacket& p) const;
  // False from the lobby's opening until a joining client has the tables.
  bool tables_known() const override { return tables_known_; }

  void seat_taken(int t, int s, std::string_view name);
  void seat_freed(int t, int s);

  // The id that holds seat s of table t as this client knows it; 0 unknown.
  std::uint32_t holder(int t, int s) const { return holder_[t][s]; }

 private:
  void return_to_lobby();
  void lose_seat(int t);
  // selected_row counts only in the lobby and at that table, not in another game.
  bool looks_at(int n) const;
  // Holds a Reversi message (or a departure, id in sender) that comes before
  // this client has the tables; true when it was held.
  bool held(const StatePacket& msg, std::uint32_t sender, bool departure = false);
  void take_own_tables();
  void replay_held();
  struct Held;
  void replay(const Held& h);
  bool claims_cross(int t, int seat, std::uint32_t sender) const;
  bool sits_at(int t, int seat, std::uint32_t sender) const;

  Context& ctx_;
  ReversiRules& rules_;
  std::uint32_t holder_[kReversiTables][2] = {};
  // This client paid for the game now running at its table.
  bool paid_ = false;
  bool tables_known_ = false;
  struct Held {
    StatePacket msg;
    std::uint32_t sender;
    bool departure;
  };
  std::deque<Held> held_;
};

// A table number 1..5 from a received screen, or 0 when out of range.
constexpr int table_of_screen(int screen) { return screen >= 1 && screen <= kReversiTables ? screen : 0; }

}  // namespace tarvik
