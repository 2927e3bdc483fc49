#pragma once
// Reduces a drawn sheet to a palette of 2^bits colours. The top-left pixel's
// colour (the sheet's colour key) gets palette index 0 and is kept exactly;
// only pixels of exactly that colour map to it, so a keyed blit leaves out
// the background and nothing else. The other colours are reduced by median
// cut and mapped to their nearest entry, without dithering.
#include <QImage>

#include "indexed_image.h"

namespace assetgen {

IndexedImage quantise(const QImage& picture, int bits);

}  // namespace assetgen
