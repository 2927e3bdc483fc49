// SPDX-License-Identifier: GPL-3.0-or-later
#include "invite/crc32.h"

#include <array>

namespace tarvik::invite {
namespace {

// Builds the 256-entry lookup table at compile time: entry n is byte n run through eight bit-steps
// of the reflected standard CRC-32 polynomial, least significant bit first.
constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

// Starts and ends with every bit inverted, as standard CRC-32 does, so an empty span gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace tarvik::invite
