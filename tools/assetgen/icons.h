// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop icons of the two programs, drawn for each size on its own so
// the small ones stay sharp.
#include <QImage>

#include <array>

namespace assetgen {

// The sizes a desktop's hicolor theme usually asks for.
inline constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// A red and a white stone before a playing card, on the table felt.
QImage tarvik_icon(int size);
// A magnifying glass over "IP", on the teal of the lounge's panels.
QImage hostpeek_icon(int size);

}  // namespace assetgen
