// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/wave.h"

#include <algorithm>
#include <cstring>

namespace tarvik {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
bool is_tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

std::optional<WaveView> parse_wave(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const std::uint8_t* b = bytes.data();
  if (!is_tag(b, "RIFF") || !is_tag(b + 8, "WAVE")) return std::nullopt;
  // The chunk area as the header claims it, but never past the real bytes.
  const std::size_t end = std::min<std::size_t>(8 + std::size_t(u32(b + 4)), bytes.size());

  std::optional<WaveFormat> format;
  std::span<const std::uint8_t> data;
  std::size_t pos = 12;
  while (pos + 8 <= end) {
    const std::uint8_t* chunk = b + pos;
    const std::size_t length = u32(chunk + 4);
    const std::size_t body = pos + 8;
    if (length > end - body) return std::nullopt;  // the chunk runs off the end
    if (is_tag(chunk, "fmt ") && !format) {
      if (length < 14) return std::nullopt;
      const std::uint8_t* f = b + body;
      WaveFormat wf;
      wf.format_tag = u16(f);
      wf.channels = u16(f + 2);
      wf.samples_per_sec = u32(f + 4);
      wf.avg_bytes_per_sec = u32(f + 8);
      wf.block_align = u16(f + 12);
      if (length >= 16) wf.bits_per_sample = u16(f + 14);
      format = wf;
    } else if (is_tag(chunk, "data") && data.empty()) {
      data = bytes.subspan(body, length);
    }
    if (format && !data.empty()) return WaveView{*format, data};
    pos = body + length + (length & 1);
  }
  return std::nullopt;
}

}  // namespace tarvik
