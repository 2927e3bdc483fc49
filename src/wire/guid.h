// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <cstdint>

namespace tarvik::net {

using Guid = std::array<std::uint8_t, 16>;

// The lounge's application id: sessions of any other id are never listed.
inline constexpr Guid kTarvikApplication = {0x5d, 0x2a, 0x7e, 0x41, 0x93, 0x0c, 0x4b, 0x6f,
                                            0xa1, 0x58, 0x36, 0xe2, 0x0f, 0x7d, 0xc4, 0x19};

}  // namespace tarvik::net
