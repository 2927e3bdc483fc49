// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes mono PCM RIFF WAVE files: a 16-byte "fmt " chunk, an optional "fact"
// chunk (sample count) and the "data" chunk, padded to an even length as RIFF
// requires.
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace assetgen {

struct WaveFormat {
  int sample_rate = 22050;
  int bits = 16;  // 8 (unsigned samples) or 16 (signed)
  bool fact_chunk = false;
};

// Samples are in -1..1; they are clamped, then quantised to the format.
QByteArray wave_bytes(const WaveFormat& format, const std::vector<double>& samples);

}  // namespace assetgen
