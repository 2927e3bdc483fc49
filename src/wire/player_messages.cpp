// SPDX-License-Identifier: GPL-3.0-or-later
// The players' own messages: a Data frame and a coded record.
#include "wire/wire.h"

#include "wire/little_endian.h"

namespace tarvik::net::wire {

// Writes the length prefix and kind itself instead of building a body for encode_frame, so the
// payload is copied once; the length counts the kind byte, the from and seq words and the payload.
Bytes encode_data(std::uint32_t from, std::uint32_t seq, std::span<const std::uint8_t> payload) {
  Bytes out;
  out.reserve(kLengthSize + 1 + kDataHeaderSize + payload.size());
  Writer w{out};
  w.u32(static_cast<std::uint32_t>(1 + kDataHeaderSize + payload.size()));
  w.u8(static_cast<std::uint8_t>(Kind::Data));
  w.u32(from);
  w.u32(seq);
  w.bytes(payload);
  return out;
}

// Only the header's length is checked; the payload is a view into body, valid only as long as the
// bytes it came from.
std::optional<DataView> parse_data(std::span<const std::uint8_t> body) {
  if (body.size() < kDataHeaderSize) return std::nullopt;
  Reader r{body};
  std::uint32_t from = r.u32();
  std::uint32_t seq = r.u32();
  return DataView{from, seq, body.subspan(kDataHeaderSize)};
}

Bytes encode_record(std::uint32_t from, std::uint32_t seq, RecordBase base, std::span<const std::uint8_t> coded) {
  Bytes body;
  body.reserve(kRecordHeaderSize + coded.size());
  Writer w{body};
  w.u32(from);
  w.u32(seq);
  w.u8(static_cast<std::uint8_t>(base));
  w.bytes(coded);
  return encode_frame(Kind::Record, body);
}

std::optional<RecordView> parse_record(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::uint32_t from = r.u32();
  std::uint32_t seq = r.u32();
  std::uint8_t base = r.u8();
  // A base value above Previous is refused; the coded bytes are the rest of the body, and
  // body_range already requires at least one of them.
  if (!r.ok || base > static_cast<std::uint8_t>(RecordBase::Previous)) return std::nullopt;
  return RecordView{from, seq, static_cast<RecordBase>(base), body.subspan(kRecordHeaderSize)};
}

}  // namespace tarvik::net::wire
