// SPDX-License-Identifier: GPL-3.0-or-later
// How a frame is cut off a TCP stream and put on one: its length, kind and body size.
#include "wire/wire.h"

#include "wire/little_endian.h"
#include "wire/tunables.h"

namespace tarvik::net::wire {

// Gives the allowed body size of each kind, not counting the kind byte. Kinds of a fixed size have
// min equal to max. A byte naming no known kind gives nullopt, and decode_frame then refuses the
// frame.
std::optional<BodyRange> body_range(std::uint8_t kind) {
  switch (static_cast<Kind>(kind)) {
    case Kind::Hello: return BodyRange{kHelloSize, kHelloSize};
    case Kind::Welcome: return BodyRange{kWelcomeSize, kWelcomeSize};
    case Kind::Refuse: return BodyRange{kRefuseSize, kRefuseSize};
    case Kind::CreatePlayer: return BodyRange{0, 0};
    case Kind::PlayerCreated: return BodyRange{kPlayerCreatedSize, kPlayerCreatedSize};
    case Kind::RosterEntry:
    case Kind::PlayerJoined: return BodyRange{kRosterEntrySize, kRosterEntrySize};
    case Kind::PlayerLeft: return BodyRange{kPlayerLeftSize, kPlayerLeftSize};
    // The length counts the kind byte, so a body can be at most kMaxFrame - 1 bytes.
    case Kind::Data: return BodyRange{kDataHeaderSize, kMaxFrame - 1};
    case Kind::Heartbeat: return BodyRange{0, 4};
    case Kind::Kick: return BodyRange{kKickSize, kKickSize};
    case Kind::RosterDone: return BodyRange{0, 0};
    case Kind::SessionName: return BodyRange{0, 2 * kMaxSessionName};
    case Kind::Greeting: return BodyRange{kGreetingSize, kGreetingSize + 1};
    case Kind::GreetingReply: return BodyRange{kGreetingReplySize, kGreetingReplySize};
    case Kind::Goodbye: return BodyRange{0, 0};
    case Kind::Resume: return BodyRange{4, 4};
    case Kind::Reach: return BodyRange{4, 4 + kMaxReachText};
    case Kind::Had: return BodyRange{0, kHadEntrySize * kMaxPlayers};
    case Kind::Record: return BodyRange{kRecordHeaderSize + 1, kRecordHeaderSize + kMaxCodedRecord};
    case Kind::NewToken: return BodyRange{kNewTokenSize, kNewTokenSize};
    case Kind::Verifier: return BodyRange{kVerifierSize, kVerifierSize};
    case Kind::RelayAccess: return BodyRange{0, kMaxRelayAccessSize};
    case Kind::SearchAnswer: return BodyRange{1, kMaxDatagram};
  }
  return std::nullopt;
}

Decoded decode_frame(std::span<const std::uint8_t> in) {
  Decoded bad{DecodeStatus::Bad, {}, 0};
  // Nothing can be judged until the whole length prefix is there; nothing is consumed meanwhile.
  if (in.size() < kLengthSize) return {DecodeStatus::NeedMore, {}, 0};
  std::uint32_t length = 0;
  // The length is little-endian: byte i is shifted by 8 * i, so a first byte of 5 with the rest
  // zero gives 5.
  for (std::size_t i = 0; i < kLengthSize; ++i) length |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  // A length of zero could not even hold the kind byte.
  if (length == 0 || length > kMaxFrame) return bad;
  // The kind is checked as soon as it is there, so garbage is refused early.
  if (in.size() > kLengthSize) {
    auto range = body_range(in[kLengthSize]);
    // length - 1 is the body size; the check above keeps it from wrapping below zero.
    if (!range || length - 1 < range->min || length - 1 > range->max) return bad;
  }
  // A frame that has not fully arrived yields NeedMore with nothing consumed, so the caller reads
  // more and tries again.
  if (in.size() - kLengthSize < length) return {DecodeStatus::NeedMore, {}, 0};
  // The body is a view into the input and lives only as long as the caller's buffer.
  Frame f{static_cast<Kind>(in[kLengthSize]), in.subspan(kLengthSize + 1, length - 1)};
  // The consumed count is the prefix plus the length, which is where the next frame starts.
  return {DecodeStatus::Ok, f, kLengthSize + length};
}

Bytes encode_frame(Kind kind, std::span<const std::uint8_t> body) {
  Bytes out;
  out.reserve(kLengthSize + 1 + body.size());
  Writer w{out};
  // The length written counts the kind byte, matching decode_frame; the body size is not checked
  // against body_range here.
  w.u32(static_cast<std::uint32_t>(body.size() + 1));
  w.u8(static_cast<std::uint8_t>(kind));
  w.bytes(body);
  return out;
}

}  // namespace tarvik::net::wire
