// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes uncompressed 4- and 8-bit palettised Windows bitmaps (BITMAPINFOHEADER,
// bottom-up rows), the format the program's sprite sheets are stored in.
#include <QByteArray>

#include "indexed_image.h"

namespace assetgen {

QByteArray bmp_bytes(const IndexedImage& image);

}  // namespace assetgen
