// SPDX-License-Identifier: GPL-3.0-or-later
// The search over UDP (request and reply datagrams) and its answer as a frame.
#include "wire/wire.h"

#include <algorithm>

#include "wire/little_endian.h"

namespace tarvik::net::wire {

namespace {

// Kind bytes inside a search datagram's prefix, separate from the frame Kind values.
constexpr std::uint8_t kSearchRequestKind = 1;
constexpr std::uint8_t kSearchReplyKind = 2;

// The prefix is the 4-byte magic, the 2-byte version and the kind byte: the 7 bytes counted first
// in the static_assert below.
void write_prefix(Writer& w, std::uint8_t kind) {
  w.bytes(kMagic);
  w.u16(kProtocolVersion);
  w.u8(kind);
}

bool read_prefix(Reader& r, std::uint8_t kind) {
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  std::uint16_t version = r.u16();
  std::uint8_t k = r.u8();
  return r.ok && magic == kMagic && version == kProtocolVersion && k == kind;
}

}  // namespace

// Pads with zeros up to kSearchRequestSize after the application id; parse_search_request requires
// exactly that size with every padding byte zero.
Bytes encode(const SearchRequest& m) {
  Bytes out;
  out.reserve(kMaxDatagram);
  Writer w{out};
  write_prefix(w, kSearchRequestKind);
  w.bytes(m.application);
  out.resize(kSearchRequestSize, 0);
  return out;
}

// The outside mapping after the name: its length, an IPv4 address and a port.
constexpr std::uint8_t kOutsideMappingSize = 4 + 2;

// Sums a reply's largest form: prefix 7, application 16, instance 16, three u32 words 12, TCP port
// 2, name length 1, the name at two bytes a unit, mapping length 1, mapping 6. An answer therefore
// never carries more bytes than the request it answers.
static_assert(7 + 16 + 16 + 12 + 2 + 1 + 2 * kMaxSessionName + 1 + kOutsideMappingSize <= kSearchRequestSize,
              "a reply must never be larger than the request it answers");

Bytes encode(const SearchReply& m) {
  Bytes out;
  out.reserve(kMaxDatagram);
  Writer w{out};
  write_prefix(w, kSearchReplyKind);
  w.bytes(m.application);
  w.bytes(m.instance);
  w.u32(m.flags);
  w.u32(m.max_players);
  w.u32(m.current_players);
  w.u16(m.tcp_port);
  // The name is cut to kMaxSessionName units, and the unit count goes in the single byte before
  // it.
  std::size_t n = std::min(m.name.size(), kMaxSessionName);
  w.u8(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.u16(static_cast<std::uint16_t>(m.name[i]));
  // Only a whole mapping goes out: a reader refuses a reply with half of one.
  if (m.outside_tcp_port != 0 && m.outside_address != std::array<std::uint8_t, 4>{}) {
    w.u8(kOutsideMappingSize);
    w.bytes(m.outside_address);
    w.u16(m.outside_tcp_port);
  }
  return out;
}

std::optional<SearchRequest> parse_search_request(std::span<const std::uint8_t> datagram) {
  Reader r{datagram};
  if (datagram.size() != kSearchRequestSize || !read_prefix(r, kSearchRequestKind)) return std::nullopt;
  SearchRequest m;
  r.bytes(m.application);
  for (std::size_t i = r.pos; i < datagram.size(); ++i)
    if (datagram[i] != 0) return std::nullopt;
  return m;
}

// After the name, the datagram either ends (no outside mapping) or holds exactly a length byte of
// 6, four address bytes and a port, with both address and port nonzero; anything else is refused,
// and so is a zero TCP port.
std::optional<SearchReply> parse_search_reply(std::span<const std::uint8_t> datagram) {
  Reader r{datagram};
  if (!read_prefix(r, kSearchReplyKind)) return std::nullopt;
  SearchReply m;
  r.bytes(m.application);
  r.bytes(m.instance);
  m.flags = r.u32();
  m.max_players = r.u32();
  m.current_players = r.u32();
  m.tcp_port = r.u16();
  std::size_t n = r.u8();
  if (n > kMaxSessionName) return std::nullopt;
  // The loop stops at the first short read; the test below then refuses the datagram.
  for (std::size_t i = 0; i < n && r.ok; ++i) m.name.push_back(static_cast<char16_t>(r.u16()));
  if (!r.ok || m.tcp_port == 0) return std::nullopt;
  if (r.at_end()) return m;  // no outside mapping
  if (r.u8() != kOutsideMappingSize) return std::nullopt;
  r.bytes(m.outside_address);
  m.outside_tcp_port = r.u16();
  if (!r.at_end() || m.outside_tcp_port == 0 || m.outside_address == std::array<std::uint8_t, 4>{})
    return std::nullopt;
  return m;
}

// The frame body is a whole reply datagram, prefix included, so parse_search_answer can reuse the
// datagram parser.
Bytes encode_search_answer(const SearchReply& m) { return encode_frame(Kind::SearchAnswer, encode(m)); }

std::optional<SearchReply> parse_search_answer(std::span<const std::uint8_t> body) { return parse_search_reply(body); }

}  // namespace tarvik::net::wire
