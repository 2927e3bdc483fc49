// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RIFF WAVE files as the sound effects are stored: a format record and one
// block of uncompressed PCM samples.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvik {

struct WaveFormat {
  std::uint16_t format_tag = 0;  // 1: PCM
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;  // 0 when the record is the short 14-byte form
};

struct WaveView {
  WaveFormat format;
  std::span<const std::uint8_t> data;  // points into the parsed bytes
};

// Walks the chunks of a RIFF WAVE image: the first "fmt " chunk (at least 14
// bytes) is the format, the first "data" chunk of non-zero length the
// samples, anything else ("fact", "LIST") is passed over. Chunk lengths are
// padded to even. Nothing when the magic is wrong, the format is too short,
// or the walk reaches the end (of the RIFF size or of the bytes, whichever
// comes first) before both are known.
std::optional<WaveView> parse_wave(std::span<const std::uint8_t> bytes);

}  // namespace tarvik
