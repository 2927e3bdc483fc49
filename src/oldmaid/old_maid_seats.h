// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who holds each seat of an Old Maid table, by player id (0: the computer).
// Everybody at the table keeps the same holders, so that everybody knows
// who may take the table over.
#include <array>
#include <cstdint>
#include <optional>

#include "record/state_packet.h"

namespace tarvik {

class Seats {
 public:
  std::uint32_t holder(int seat) const { return holder_[seat]; }
  void take(int seat, std::uint32_t id) { holder_[seat] = id; }
  void give_to_computer(int seat) { holder_[seat] = 0; }
  void clear() { holder_ = {}; }

  // Nobody holds a seat.
  bool empty() const;
  // The seat id holds; -1 none.
  int seat_of(std::uint32_t id) const;
  // Seat s is held by a human still in the game: before the deal anybody
  // seated, once dealt one that has not gone out, after the end nobody.
  bool human_in_game(int seat, const StatePacket& sp, bool game_over) const;
  // Who runs the table when its host is gone: the human in the game with
  // the lowest id; 0 nobody.
  std::uint32_t next_host(const StatePacket& sp, bool game_over) const;

  // The holders travel in the seat message (type 19) in the text field,
  // seat s at 4 × s.
  void write_to(StatePacket& p) const;
  // The holders a seat message carries; nothing when one id holds two seats.
  static std::optional<Seats> read_from(const StatePacket& p);

 private:
  std::array<std::uint32_t, kOldMaidSeats> holder_{};
};

}  // namespace tarvik
