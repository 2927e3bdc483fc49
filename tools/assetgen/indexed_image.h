// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A palettised picture as it is stored in a BMP file: one palette index per
// pixel, top row first.
#include <QRgb>

#include <cstdint>
#include <vector>

namespace assetgen {

struct IndexedImage {
  int width = 0;
  int height = 0;
  int bits = 8;                  // 4 or 8
  std::vector<QRgb> palette;     // at most 2^bits entries; index 0 is the key colour
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace assetgen
