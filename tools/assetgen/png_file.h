// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes 8-bit RGBA PNG files (no interlace, filter 0 on every row, one IDAT,
// no ancillary chunks), the format of the desktop icons. Nothing but the
// pixels goes in, so the same picture always gives the same bytes.
#include <QByteArray>
#include <QImage>

namespace assetgen {

// Any QImage format; stored with straight (not premultiplied) alpha.
QByteArray png_bytes(const QImage& image);

}  // namespace assetgen
