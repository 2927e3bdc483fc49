// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the receive side hands the games their messages. Each game implements
// its interface and registers it with the Receiver; every handler here does
// nothing until then. A handler is called only for an accepted message (the
// Receiver checks the marker, the screen and the roles below) and gets the
// received record; it copies what it needs into the local one. The Receiver
// redraws afterwards where the message type asks for it.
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
  // The host's state sync has just replaced the shared tables.
  virtual void state_synced() {}
  // This client has just become the session's host.
  virtual void became_host() {}
};

// The Reversi tables also learn who sent a message, as the session vouches
// for it: whoever holds a seat is known by id.
class ReversiHandlers : public GameHandlers {
 public:
  virtual void on_reserve(const StatePacket&, std::uint32_t /*sender*/) {}     // MSG_RESERVE
  virtual void on_game_start(const StatePacket&, std::uint32_t /*sender*/) {}  // MSG_GAME_START
  virtual void on_cancel(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_CANCEL
  virtual void on_move(const StatePacket&, std::uint32_t /*sender*/) {}        // MSG_MOVE
  virtual void on_pass(const StatePacket&, std::uint32_t /*sender*/) {}        // MSG_PASS
  virtual void on_leave(const StatePacket&, std::uint32_t /*sender*/) {}       // MSG_LEAVE
  virtual void on_seat_holders(const StatePacket&, std::uint32_t /*sender*/) {}  // MSG_SEAT_HOLDERS
  // False while a client that joined has not taken the host's seat holders.
  virtual bool tables_known() const { return true; }
};

// The Bingo hall and the Old Maid tables also learn the sender the session
// vouches for: their host is known by id.
class BingoHandlers : public GameHandlers {
 public:
  // This client draws the balls of the hall (hosts_hall).
  virtual bool is_hall_host() const { return false; }
  // This client has entered the hall at least once (entered_hall).
  virtual bool has_entered_hall() const { return false; }

  virtual void on_open(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_BINGO_OPEN
  virtual void on_leave_hall(const StatePacket&, std::uint32_t /*sender*/) {}  // MSG_BINGO_LEAVE
  virtual void on_new_game(const StatePacket&, std::uint32_t /*sender*/) {}  // MSG_BINGO_NEW_GAME
  virtual void on_ball(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_BINGO_BALL
  virtual void on_ask(const StatePacket&, std::uint32_t /*sender*/) {}       // MSG_BINGO_ASK
  virtual void on_data(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_BINGO_DATA
  virtual void on_close(const StatePacket&, std::uint32_t /*sender*/) {}     // MSG_BINGO_CLOSE
};

class OldMaidHandlers : public GameHandlers {
 public:
  // This client opened the table it sits at and runs it (hosts_table).
  virtual bool is_table_host() const { return false; }

  virtual void on_table(const StatePacket&, std::uint32_t /*sender*/) {}     // MSG_OLD_MAID_TABLE
  virtual void on_ask(const StatePacket&, std::uint32_t /*sender*/) {}       // MSG_OLD_MAID_ASK
  virtual void on_data(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_OLD_MAID_SEATS
  virtual void on_join(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_OLD_MAID_SIT
  virtual void on_cards(const StatePacket&, std::uint32_t /*sender*/) {}     // MSG_OLD_MAID_HANDS
  virtual void on_turn(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_OLD_MAID_TURN
  virtual void on_turn_end(const StatePacket&, std::uint32_t /*sender*/) {}  // MSG_OLD_MAID_TURN_END
  virtual void on_marks(const StatePacket&, std::uint32_t /*sender*/) {}     // MSG_OLD_MAID_PICK_MARKS
  virtual void on_pick(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_OLD_MAID_PICK
  virtual void on_reset(const StatePacket&, std::uint32_t /*sender*/) {}     // MSG_OLD_MAID_RESET
  virtual void on_end(const StatePacket&, std::uint32_t /*sender*/) {}       // MSG_OLD_MAID_END
  virtual void on_move(const StatePacket&, std::uint32_t /*sender*/) {}      // MSG_OLD_MAID_MOVE
};

}  // namespace tarvik
