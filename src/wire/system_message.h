// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ids and system messages the session hands its application: what the
// receive side needs to know of the session without linking it.
#include <cstdint>

namespace tarvik::net {

// System messages come from id 0: the kind in the first 32-bit word, the
// player id at byte offset 8 (little-endian), 12 bytes in all.
inline constexpr std::uint32_t DPID_SYSMSG = 0;
inline constexpr std::uint32_t DPID_ALLPLAYERS = 0;
inline constexpr std::uint32_t DPSYS_CREATEPLAYERORGROUP = 3;
inline constexpr std::uint32_t DPSYS_DESTROYPLAYERORGROUP = 5;
inline constexpr std::uint32_t DPSYS_HOST = 257;
inline constexpr std::uint32_t DPSYS_SESSIONLOST = 49;  // this client is out of the session for good
inline constexpr std::uint32_t DPSEND_GUARANTEED = 1;

}  // namespace tarvik::net
