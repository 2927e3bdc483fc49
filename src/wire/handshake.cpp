// SPDX-License-Identifier: GPL-3.0-or-later
// What opens a connection and what ends it: greeting, hello, welcome, refusal,
// kick, and the session's name the host sends after its welcome.
#include "wire/wire.h"

#include <algorithm>

#include "wire/little_endian.h"

namespace tarvik::net::wire {

// A Join greeting carries no mode byte, so its body is exactly kGreetingSize; a Rejoin or Search
// greeting adds one byte after the instance, and the reserve covers that longest case.
Bytes encode(const Greeting& m) {
  Bytes body;
  body.reserve(kGreetingSize + 1);
  Writer w{body};
  w.bytes(kMagic);
  w.u16(m.version);
  w.bytes(m.application);
  w.bytes(m.instance);
  if (m.mode != HelloMode::Join) w.u8(static_cast<std::uint8_t>(m.mode));
  return encode_frame(Kind::Greeting, body);
}

// Every field is read before anything is tested, relying on the Reader's sticky failure: a short
// body leaves ok false and at_end() false, so the single test at the end refuses it. The version
// is returned as read, not compared with kProtocolVersion.
std::optional<Greeting> parse_greeting(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  Greeting m;
  m.version = r.u16();
  r.bytes(m.application);
  r.bytes(m.instance);
  // Any byte past kGreetingSize is taken as the mode and must name Rejoin or Search; a body longer
  // still leaves bytes unread and fails the at_end test.
  if (body.size() > kGreetingSize) {
    // The byte is there for a rejoin or a search alone.
    const std::uint8_t mode = r.u8();
    if (mode != static_cast<std::uint8_t>(HelloMode::Rejoin) && mode != static_cast<std::uint8_t>(HelloMode::Search))
      return std::nullopt;
    m.mode = static_cast<HelloMode>(mode);
  }
  if (!r.at_end() || magic != kMagic) return std::nullopt;
  return m;
}

Bytes encode(const GreetingReply& m) {
  Bytes body;
  Writer w{body};
  w.bytes(kMagic);
  w.u16(m.version);
  w.u8(static_cast<std::uint8_t>(m.status));
  w.bytes(m.instance);
  w.u8(m.flags);
  return encode_frame(Kind::GreetingReply, body);
}

// The status byte must lie between the values of Go and Busy inclusive, and the flags may carry no
// bit but kGreetingPasswordRequired; otherwise the reply is refused even with a good magic.
std::optional<GreetingReply> parse_greeting_reply(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  GreetingReply m;
  m.version = r.u16();
  std::uint8_t status = r.u8();
  r.bytes(m.instance);
  m.flags = r.u8();
  if (!r.at_end() || magic != kMagic) return std::nullopt;
  if (status < static_cast<std::uint8_t>(GreetingStatus::Go) ||
      status > static_cast<std::uint8_t>(GreetingStatus::Busy) || (m.flags & ~kGreetingPasswordRequired) != 0)
    return std::nullopt;
  m.status = static_cast<GreetingStatus>(status);
  return m;
}

// The version written is always kProtocolVersion, and parse_hello refuses any other, so both ends
// of a Hello must speak the same protocol version.
Bytes encode(const Hello& m) {
  Bytes body;
  Writer w{body};
  w.bytes(kMagic);
  w.u16(kProtocolVersion);
  w.u8(static_cast<std::uint8_t>(m.mode));
  w.bytes(m.application);
  w.bytes(m.instance);
  w.u32(m.id);
  w.bytes(m.token);
  w.u16(m.listen_port);
  return encode_frame(Kind::Hello, body);
}

std::optional<Hello> parse_hello(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  std::uint16_t version = r.u16();
  Hello m;
  std::uint8_t mode = r.u8();
  r.bytes(m.application);
  r.bytes(m.instance);
  m.id = r.u32();
  r.bytes(m.token);
  m.listen_port = r.u16();
  if (!r.at_end() || magic != kMagic || version != kProtocolVersion) return std::nullopt;
  // Search is a Greeting mode only: a Hello may just Join or Rejoin.
  if (mode != static_cast<std::uint8_t>(HelloMode::Join) && mode != static_cast<std::uint8_t>(HelloMode::Rejoin))
    return std::nullopt;
  m.mode = static_cast<HelloMode>(mode);
  return m;
}

Bytes encode(const Welcome& m) {
  Bytes body;
  Writer w{body};
  w.bytes(m.instance);
  w.u32(m.host_id);
  return encode_frame(Kind::Welcome, body);
}

std::optional<Welcome> parse_welcome(std::span<const std::uint8_t> body) {
  Reader r{body};
  Welcome m;
  r.bytes(m.instance);
  m.host_id = r.u32();
  if (!r.at_end()) return std::nullopt;
  return m;
}

// The body is the reason's single byte; parse_refuse accepts values from 1 up to the value of
// TooSlow.
Bytes encode_refuse(RefuseReason reason) {
  Bytes body{static_cast<std::uint8_t>(reason)};
  return encode_frame(Kind::Refuse, body);
}

std::optional<RefuseReason> parse_refuse(std::span<const std::uint8_t> body) {
  if (body.size() != kRefuseSize || body[0] < 1 || body[0] > static_cast<std::uint8_t>(RefuseReason::TooSlow))
    return std::nullopt;
  return static_cast<RefuseReason>(body[0]);
}

// A kick carries the same one-byte reason as a refusal.
Bytes encode_kick(RefuseReason reason) {
  Bytes body{static_cast<std::uint8_t>(reason)};
  return encode_frame(Kind::Kick, body);
}

// A name longer than kMaxSessionName UTF-16 units is cut, each unit written as two little-endian
// bytes: a name of 3 units gives a 6-byte body.
Bytes encode_session_name(const std::u16string& name) {
  Bytes body;
  Writer w{body};
  for (std::size_t i = 0; i < std::min(name.size(), kMaxSessionName); ++i) w.u16(static_cast<std::uint16_t>(name[i]));
  return encode_frame(Kind::SessionName, body);
}

std::optional<std::u16string> parse_session_name(std::span<const std::uint8_t> body) {
  // An odd length cannot hold whole units; an empty body is accepted and gives an empty name.
  if (body.size() % 2 != 0 || body.size() > 2 * kMaxSessionName) return std::nullopt;
  Reader r{body};
  std::u16string name;
  while (!r.at_end()) name.push_back(static_cast<char16_t>(r.u16()));
  return name;
}

}  // namespace tarvik::net::wire
