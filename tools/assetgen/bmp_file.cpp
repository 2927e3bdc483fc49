// SPDX-License-Identifier: GPL-3.0-or-later
#include "bmp_file.h"

#include <stdexcept>

#include "byte_writer.h"

namespace assetgen {

// Lays out the 14-byte file header, the 40-byte info header, a palette padded to 2^bits entries,
// and then the pixel rows from bottom to top.
QByteArray bmp_bytes(const IndexedImage& image) {
  if (image.bits != 4 && image.bits != 8) throw std::invalid_argument("bmp: depth must be 4 or 8");
  const int entries = 1 << image.bits;
  if (static_cast<int>(image.palette.size()) > entries) throw std::invalid_argument("bmp: palette too large");
  // Each row is padded to a multiple of four bytes. For example, a 33-pixel 4-bit row holds 132
  // bits, and (132 + 31) / 32 * 4 gives 20 bytes.
  const int row_bytes = ((image.width * image.bits + 31) / 32) * 4;
  const int image_bytes = row_bytes * image.height;
  // Pixel data starts after both headers and 4 bytes per palette entry: 14 + 40 + 1024 = 1078 at 8
  // bits.
  const int offset = 14 + 40 + 4 * entries;

  ByteWriter out;
  out.tag("BM");
  out.u32(offset + image_bytes);
  out.u16(0);
  out.u16(0);
  out.u32(offset);

  out.u32(40);
  out.u32(image.width);
  out.u32(image.height);  // positive: bottom-up rows
  out.u16(1);
  out.u16(image.bits);
  out.u32(0);             // BI_RGB
  out.u32(image_bytes);
  out.u32(2835);          // 72 dpi
  out.u32(2835);
  out.u32(entries);
  out.u32(0);

  for (int i = 0; i < entries; ++i) {
    // Palette slots past the image's own colours are written as black.
    const QRgb c = i < static_cast<int>(image.palette.size()) ? image.palette[i] : 0;
    out.u8(qBlue(c));
    out.u8(qGreen(c));
    out.u8(qRed(c));
    out.u8(0);
  }

  for (int y = image.height - 1; y >= 0; --y) {
    QByteArray row(row_bytes, '\0');
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t v = image.at(x, y);
      if (image.bits == 8) {
        row[x] = static_cast<char>(v);
      } else {
        // At 4 bits the even pixel goes in the high nibble. Because the row starts zeroed, OR-ing
        // sets each nibble exactly once.
        const int shift = (x % 2 == 0) ? 4 : 0;
        row[x / 2] = static_cast<char>(static_cast<std::uint8_t>(row[x / 2]) | (v & 0x0F) << shift);
      }
    }
    out.bytes(row);
  }
  return out.data();
}

}  // namespace assetgen
