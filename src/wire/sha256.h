// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256, for the verifiers of the members' rejoin tokens.
#include <array>
#include <cstdint>
#include <span>

namespace tarvik::net {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> data);

}  // namespace tarvik::net
