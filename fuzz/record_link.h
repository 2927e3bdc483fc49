// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the record fuzz target's receiving end remembers before its input
// arrives: the last record of players 1, 2 and 3 on its link. Shared with
// the seed writer, whose deltas are coded against exactly these.
#include <cstdint>
#include <memory>

#include "delta/link_records.h"

namespace tarvik::net::delta::fuzzing {

inline constexpr std::uint32_t kStoredSenders = 3;

// Sender s's stored record: mostly zeros, with a few values of its own, as a
// lounge record is.
inline Record stored_record(std::uint32_t s) {
  Record r{};
  for (std::size_t i = 0; i < r.size(); i += 4 * (s + 3)) r[i] = static_cast<std::uint8_t>(s * 37 + i);
  return r;
}

inline void remember_stored(LinkRecords& m) {
  for (std::uint32_t s = 1; s <= kStoredSenders; ++s) m.keep(s, std::make_shared<const Record>(stored_record(s)));
}

}  // namespace tarvik::net::delta::fuzzing
