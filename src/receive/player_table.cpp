// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/player_table.h"

#include "record/sjis.h"
#include "record/state_packet.h"

namespace tarvik {

// The id is checked first so one player never holds two slots; the name is cut to kNameMax bytes
// by sjis::truncate before it is stored.
bool PlayerTable::add(std::uint32_t dpid, std::string_view name_cp932) {
  if (find(dpid)) return false;
  for (auto& slot : slots_) {
    if (!slot) {
      slot = PlayerEntry{std::string(sjis::truncate(name_cp932, kNameMax)), dpid};
      return true;
    }
  }
  return false;
}

std::optional<PlayerEntry> PlayerTable::remove(std::uint32_t dpid) {
  for (auto& slot : slots_) {
    if (slot && slot->dpid == dpid) {
      // Moves the entry out, then empties the slot so a later add can reuse it; add keeps ids
      // unique, so the first match is the only one.
      std::optional<PlayerEntry> gone = std::move(slot);
      slot.reset();
      return gone;
    }
  }
  return std::nullopt;
}

const PlayerEntry* PlayerTable::find(std::uint32_t dpid) const {
  for (const auto& slot : slots_)
    if (slot && slot->dpid == dpid) return &*slot;
  return nullptr;
}

// Counts filled slots only, so a player turned away by a full table is not included.
int PlayerTable::size() const {
  int n = 0;
  for (const auto& slot : slots_) n += slot.has_value();
  return n;
}

}  // namespace tarvik
