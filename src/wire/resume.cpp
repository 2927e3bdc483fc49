// SPDX-License-Identifier: GPL-3.0-or-later
// The counts a link is taken up again with (resume, heartbeat) and what a
// member has had of each player.
#include "wire/wire.h"

#include <algorithm>

#include "wire/little_endian.h"
#include "wire/tunables.h"

namespace tarvik::net::wire {

namespace {

// A frame whose body is one count.
Bytes count_frame(Kind kind, std::uint32_t n) {
  // The count is four little-endian bytes and nothing else.
  Bytes body;
  Writer w{body};
  w.u32(n);
  return encode_frame(kind, body);
}

// Exactly four bytes: a shorter or longer body gives nullopt, and any 32-bit value, zero included,
// is accepted.
std::optional<std::uint32_t> parse_count(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::uint32_t n = r.u32();
  if (!r.at_end()) return std::nullopt;
  return n;
}

}  // namespace

Bytes encode_resume(std::uint32_t received) { return count_frame(Kind::Resume, received); }
std::optional<std::uint32_t> parse_resume(std::span<const std::uint8_t> body) { return parse_count(body); }
Bytes encode_heartbeat(std::uint32_t had) { return count_frame(Kind::Heartbeat, had); }
std::optional<std::uint32_t> parse_heartbeat(std::span<const std::uint8_t> body) { return parse_count(body); }

// Each entry is its id then its seq, 8 bytes, in the caller's order and unchecked; parse_had
// refuses id 0, a repeated id and more than kMaxPlayers entries.
Bytes encode_had(std::span<const HadEntry> entries) {
  Bytes body;
  Writer w{body};
  for (const auto& e : entries) {
    w.u32(e.id);
    w.u32(e.seq);
  }
  return encode_frame(Kind::Had, body);
}

std::optional<std::vector<HadEntry>> parse_had(std::span<const std::uint8_t> body) {
  // An empty body passes and yields no entries.
  if (body.size() % kHadEntrySize != 0 || body.size() > kHadEntrySize * kMaxPlayers) return std::nullopt;
  Reader r{body};
  std::vector<HadEntry> out;
  out.reserve(body.size() / kHadEntrySize);
  while (!r.at_end()) {
    HadEntry e;
    e.id = r.u32();
    e.seq = r.u32();
    // The linear search runs over what was read so far, at most kMaxPlayers (50) entries.
    if (e.id == 0 || std::any_of(out.begin(), out.end(), [&](const HadEntry& o) { return o.id == e.id; }))
      return std::nullopt;
    out.push_back(e);
  }
  return out;
}

}  // namespace tarvik::net::wire
