// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_file.h"

#include <array>
#include <cstdint>

#include "drawing.h"

namespace assetgen {
namespace {

std::uint32_t crc32(const QByteArray& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ std::uint8_t(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void be32(QByteArray& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
}

// Length, type, data and the CRC over type and data.
void chunk(QByteArray& out, const char* type, const QByteArray& data) {
  be32(out, std::uint32_t(data.size()));
  const QByteArray typed = QByteArray(type) + data;
  out.append(typed);
  be32(out, crc32(typed));
}

}  // namespace

QByteArray png_bytes(const QImage& image) {
  const QImage straight = unpremultiplied(image);
  const int w = straight.width(), h = straight.height();

  QByteArray header;
  be32(header, std::uint32_t(w));
  be32(header, std::uint32_t(h));
  header.append(char(8));  // bits per sample
  header.append(char(6));  // colour type: RGB with alpha
  header.append(char(0));  // deflate
  header.append(char(0));  // filter method 0
  header.append(char(0));  // no interlace

  QByteArray raw;
  raw.reserve((w * 4 + 1) * h);
  for (int y = 0; y < h; ++y) {
    raw.append(char(0));  // filter type None
    const QRgb* line = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
    for (int x = 0; x < w; ++x)
      for (int sample : {qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x])}) raw.append(char(sample));
  }
  // qCompress gives a zlib stream behind a 4-byte length of its own.
  const QByteArray zlib = qCompress(raw, 9).mid(4);

  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", zlib);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace assetgen
