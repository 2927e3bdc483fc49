// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed-width number field of the caption and the Bingo screen.
#include <cstdint>
#include <string>

namespace tarvik {

// The decimal digits of value right-aligned in a field of width characters,
// blanks in front and "-" before the digits of a negative value; the whole
// field is width "*" when the number does not fit. A width below 1 gives "".
// Examples: (7, 2) " 7", (-7, 3) " -7", (123, 2) "**", (0, 3) "  0".
// The most negative 32-bit value is formatted like any other: its magnitude
// is taken in 64 bits.
std::string number_field(std::int32_t value, int width);

}  // namespace tarvik
