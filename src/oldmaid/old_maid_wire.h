// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parameters of the Old Maid messages mean, shared by the table
// flow and the received messages.
#include <cstdint>

namespace tarvik::old_maid_wire {

inline bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Ids travel in the record's int32 parameters.
inline std::int32_t id_param(std::uint32_t id) { return static_cast<std::int32_t>(id); }
inline std::uint32_t param_id(std::int32_t p) { return static_cast<std::uint32_t>(p); }

// A join answer (type 19) carries the seat given in param1, or this value
// when the join was refused, and the joiner's id in param2 (0: no join
// answered, only the seat data).
inline constexpr int kJoinRefused = -1;

// A table's opening message (type 17, state 1) says in param2 whether the
// table is in use (somebody seated or cards dealt) or freshly opened.
inline constexpr int kClaimFresh = 0;
inline constexpr int kClaimInUse = 1;

// The name a seat shows while the computer holds it.
inline constexpr const char* kComputerName = "COM";

}  // namespace tarvik::old_maid_wire
