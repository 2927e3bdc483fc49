// SPDX-License-Identifier: GPL-3.0-or-later
// The frames about players: created, on the roster, joined, left, a new token,
// a verifier, an address list.
#include "wire/wire.h"

#include "wire/little_endian.h"

namespace tarvik::net::wire {

// Id, order, then the token, all of fixed size, so the body length never varies.
Bytes encode(const PlayerCreated& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  w.u32(m.order);
  w.bytes(m.token);
  return encode_frame(Kind::PlayerCreated, body);
}

std::optional<PlayerCreated> parse_player_created(std::span<const std::uint8_t> body) {
  Reader r{body};
  PlayerCreated m;
  m.id = r.u32();
  m.order = r.u32();
  r.bytes(m.token);
  // Id 0 is DPID_SYSMSG, the sender of system messages, so no player may have it.
  if (!r.at_end() || m.id == 0) return std::nullopt;
  return m;
}

// The kind is the caller's because RosterEntry and PlayerJoined frames share this layout and the
// same body size.
Bytes encode(Kind kind, const RosterEntry& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  w.u32(m.order);
  w.u8(m.family);
  w.bytes(m.address);
  w.u16(m.port);
  // The address array is written whole whatever the family, so the body length does not depend on
  // it.
  w.bytes(m.verifier);
  w.u8(m.is_host ? 1 : 0);
  w.u32(m.last_seq);
  return encode_frame(kind, body);
}

std::optional<RosterEntry> parse_roster_entry(std::span<const std::uint8_t> body) {
  Reader r{body};
  RosterEntry m;
  m.id = r.u32();
  m.order = r.u32();
  m.family = r.u8();
  r.bytes(m.address);
  m.port = r.u16();
  r.bytes(m.verifier);
  std::uint8_t host = r.u8();
  m.last_seq = r.u32();
  // The host flag byte must be exactly 0 or 1.
  if (!r.at_end() || m.id == 0 || host > 1) return std::nullopt;
  // Family 0, 4 or 6 only; the address bytes themselves are not checked against the family.
  if (m.family != 0 && m.family != 4 && m.family != 6) return std::nullopt;
  m.is_host = host == 1;
  return m;
}

Bytes encode_player_left(std::uint32_t id) {
  Bytes body;
  Writer w{body};
  w.u32(id);
  return encode_frame(Kind::PlayerLeft, body);
}

std::optional<std::uint32_t> parse_player_left(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::uint32_t id = r.u32();
  if (!r.at_end() || id == 0) return std::nullopt;
  return id;
}

// The body is the token's bytes alone.
Bytes encode_new_token(const Token& token) {
  Bytes body(token.begin(), token.end());
  return encode_frame(Kind::NewToken, body);
}

std::optional<Token> parse_new_token(std::span<const std::uint8_t> body) {
  Reader r{body};
  Token token{};
  r.bytes(token);
  if (!r.at_end()) return std::nullopt;
  return token;
}

Bytes encode(const PlayerVerifier& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  w.bytes(m.verifier);
  return encode_frame(Kind::Verifier, body);
}

std::optional<PlayerVerifier> parse_player_verifier(std::span<const std::uint8_t> body) {
  Reader r{body};
  PlayerVerifier m;
  m.id = r.u32();
  r.bytes(m.verifier);
  if (!r.at_end() || m.id == 0) return std::nullopt;
  return m;
}

// Text beyond kMaxReachText is cut, not refused. Its bytes go out as they are, while parse_reach
// accepts only printable ASCII (0x20 to 0x7E), so a caller must keep the text in that range for it
// to be read back.
Bytes encode(const Reach& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  std::string_view text = m.text;
  if (text.size() > kMaxReachText) text = text.substr(0, kMaxReachText);
  for (char c : text) w.u8(static_cast<std::uint8_t>(c));
  return encode_frame(Kind::Reach, body);
}

std::optional<Reach> parse_reach(std::span<const std::uint8_t> body) {
  if (body.size() < 4 || body.size() > 4 + kMaxReachText) return std::nullopt;
  Reader r{body};
  Reach m;
  m.id = r.u32();
  // The id takes the first four bytes and everything after is text; a body of exactly four bytes
  // gives an empty text.
  for (std::size_t i = 4; i < body.size(); ++i) {
    if (body[i] < 0x20 || body[i] > 0x7E) return std::nullopt;
    m.text.push_back(static_cast<char>(body[i]));
  }
  return m;
}

}  // namespace tarvik::net::wire
