// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "byte_writer.h"

namespace assetgen {

QByteArray wave_bytes(const WaveFormat& format, const std::vector<double>& samples) {
  // Any other depth throws std::invalid_argument before anything is written.
  if (format.bits != 8 && format.bits != 16) throw std::invalid_argument("wave: 8 or 16 bits");
  const int bytes_per_sample = format.bits / 8;
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size()) * bytes_per_sample;
  const std::uint32_t pad = data_bytes % 2;
  // Counts everything after the size field: the WAVE tag (4), the fmt header and body (24), fact
  // (12) if present, the data header (8), then the data and pad. For example, 1739 16-bit samples
  // give 4 + 24 + 8 + 3478 = 3514.
  const std::uint32_t riff_size = 4 + (8 + 16) + (format.fact_chunk ? 8 + 4 : 0) + 8 + data_bytes + pad;

  ByteWriter out;
  out.tag("RIFF");
  out.u32(riff_size);
  out.tag("WAVE");

  out.tag("fmt ");
  out.u32(16);
  out.u16(1);  // PCM
  out.u16(1);  // mono
  out.u32(format.sample_rate);
  // The output is mono, so byte rate and block align use one sample per frame.
  out.u32(format.sample_rate * bytes_per_sample);
  out.u16(bytes_per_sample);
  out.u16(format.bits);

  if (format.fact_chunk) {
    out.tag("fact");
    out.u32(4);
    out.u32(static_cast<std::uint32_t>(samples.size()));
  }

  out.tag("data");
  out.u32(data_bytes);
  for (double s : samples) {
    s = std::clamp(s, -1.0, 1.0);
    // 8-bit samples are unsigned and centred on 128: -1 gives 1, 0 gives 128 and 1 gives 255.
    if (format.bits == 8) {
      out.u8(static_cast<std::uint32_t>(std::lround(128.0 + s * 127.0)));
    } else {
      out.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0))));
    }
  }
  // The pad byte is counted in riff_size but not in data_bytes.
  if (pad) out.u8(0);
  return out.data();
}

}  // namespace assetgen
