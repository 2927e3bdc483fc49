// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The receive side: what one delivered message does to this client. System
// messages keep the player table, the count and the host role; player
// messages from known senders are checked and dispatched on their type.
#include <cstdint>
#include <functional>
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

  // Tells every game that the lobby has opened.
  void lobby_opened();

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
  void announce_from_stranger(std::uint32_t from, const StatePacket& rx);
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
  std::function<void()> session_lost_;
};

}  // namespace tarvik
