// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The little-endian reading and writing every frame and datagram body uses.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/wire.h"

namespace tarvik::net::wire {

// Appends little-endian values.
struct Writer {
  // The buffer is borrowed and only appended to, never cleared, so a caller may write a prefix and
  // then further fields into one body.
  Bytes& out;
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
};

// Reads little-endian values; once short, stays short and reads zeros.
struct Reader {
  std::span<const std::uint8_t> in;
  std::size_t pos = 0;
  bool ok = true;
  // Testing in.size() - pos rather than pos + n cannot overflow, since pos never passes in.size();
  // once ok is false, every later read fails whatever n is.
  bool need(std::size_t n) {
    if (!ok || in.size() - pos < n) ok = false;
    return ok;
  }
  std::uint8_t u8() { return need(1) ? in[pos++] : 0; }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    // Low byte first: the bytes 0x34 0x12 read as 0x1234.
    std::uint16_t v = static_cast<std::uint16_t>(in[pos] | (in[pos + 1] << 8));
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[pos + i]) << (8 * i);
    pos += 4;
    return v;
  }
  template <std::size_t N>
  void bytes(std::array<std::uint8_t, N>& a) {
    if (!need(N)) return;
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), N, a.begin());
    pos += N;
  }
  // True only when no read ran short and every byte was consumed, so one call refuses both a short
  // and an overlong body.
  bool at_end() const { return ok && pos == in.size(); }
};

}  // namespace tarvik::net::wire
