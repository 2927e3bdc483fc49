// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The players this client knows: a player message counts only when its sender
// is in here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr int kPlayerSlots = 50;

struct PlayerEntry {
  std::string name;        // CP932, at most 14 bytes; empty for a player that came after us
  std::uint32_t dpid = 0;  // the session's id of the player
};

class PlayerTable {
 public:
  // Enters a player in the first empty slot. False, and nothing entered, when
  // all slots are taken or the id is already in the table.
  bool add(std::uint32_t dpid, std::string_view name_cp932);
  // Takes the player out; nullopt when the id is in no slot.
  std::optional<PlayerEntry> remove(std::uint32_t dpid);
  const PlayerEntry* find(std::uint32_t dpid) const;
  int size() const;
  const std::optional<PlayerEntry>& slot(int i) const { return slots_[static_cast<std::size_t>(i)]; }

 private:
  std::array<std::optional<PlayerEntry>, kPlayerSlots> slots_;
};

}  // namespace tarvik
