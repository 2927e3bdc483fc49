// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_seats.h"

#include <cstring>

#include "oldmaid/old_maid_deck.h"

namespace tarvik {

bool Seats::empty() const {
  for (std::uint32_t h : holder_)
    if (h != 0) return false;
  // An id of 0 marks a computer seat, so a table run only by the computer counts as empty.
  return true;
}

int Seats::seat_of(std::uint32_t id) const {
  int seat = -1;
  // Later seats overwrite earlier ones. seat_of(0) with seats 1 and 3 held by the computer gives
  // 3.
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (holder_[s] == id) seat = s;
  return seat;
}

bool Seats::human_in_game(int seat, const StatePacket& sp, bool game_over) const {
  if (holder_[seat] == 0 || game_over) return false;
  // Before the deal, any human holder counts. After it, only one with cards left counts.
  return sp.old_maid_dealt != 1 || hand_size(sp, seat) > 0;
}

std::uint32_t Seats::next_host(const StatePacket& sp, bool game_over) const {
  std::uint32_t next = 0;
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (human_in_game(s, sp, game_over) && (next == 0 || holder_[s] < next)) next = holder_[s];
  return next;
}

void Seats::write_to(StatePacket& p) const {
  static_assert(sizeof holder_ <= sizeof p.text);
  // The ids are copied as raw bytes in the machine's own byte order.
  std::memcpy(p.text, holder_.data(), sizeof holder_);
}

std::optional<Seats> Seats::read_from(const StatePacket& p) {
  Seats seats;
  std::memcpy(seats.holder_.data(), p.text, sizeof seats.holder_);
  // Only repeated nonzero ids reject the packet. Several computer seats holding 0 are allowed.
  for (int a = 0; a < kOldMaidSeats; ++a)
    for (int b = a + 1; b < kOldMaidSeats; ++b)
      if (seats.holder_[a] != 0 && seats.holder_[a] == seats.holder_[b]) return std::nullopt;
  return seats;
}

}  // namespace tarvik
