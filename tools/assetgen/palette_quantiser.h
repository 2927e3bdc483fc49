// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reduces a drawn sheet to a palette of 2^bits colours. The top-left pixel's
// colour (the sheet's colour key) gets palette index 0 and is kept exactly;
// only pixels of exactly that colour map to it, and no other entry matches it
// even in 16-bit colour, so a keyed blit leaves out the background and
// nothing else. The other colours are reduced by median
// cut and mapped to their nearest entry, without dithering.
#include <QImage>

#include <vector>

#include "indexed_image.h"

namespace assetgen {

// Colours in `exact` (flat grounds that must match other sheets or the
// screens' own fills) are given entries of their own and kept unchanged.
IndexedImage quantise(const QImage& picture, int bits, const std::vector<QRgb>& exact = {});

}  // namespace assetgen
