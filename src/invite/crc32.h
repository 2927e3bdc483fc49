// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CRC-32 (the one of zip and Ethernet): it tells a link that was copied
// wrong, any one changed character for sure. It protects nothing against
// someone who changes a link on purpose; it is no signature.
#include <cstdint>
#include <span>

namespace tarvik::invite {

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace tarvik::invite
