// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/number_field.h"

#include <cstdlib>

namespace tarvik {

std::string number_field(std::int32_t value, int width) {
  if (width < 1) return {};
  std::string field(static_cast<std::size_t>(width), ' ');
  const std::string overflow(static_cast<std::size_t>(width), '*');
  // In 64 bits the magnitude of the most negative value fits as well.
  std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(value));
  int pos = width - 1;
  do {
    if (pos < 0) return overflow;
    field[static_cast<std::size_t>(pos--)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) {
    if (pos < 0) return overflow;
    field[static_cast<std::size_t>(pos)] = '-';
  }
  return field;
}

}  // namespace tarvik
