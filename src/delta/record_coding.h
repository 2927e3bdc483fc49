// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One lounge record coded for a link, as pure functions over bytes: the
// difference to the previous record of the same sender on that link (each
// byte exclusive-or the previous one: zero wherever nothing changed), or the
// record alone, compressed with zstd. Between two messages of a player most
// of the record stays as it was, and runs of zeros cost next to nothing.
//
// A rebuild is the previous record it is given, exclusive-or what the coded
// bytes decompress to: nothing else goes into it. It takes coded bytes only
// when they declare exactly a record's size (checked before anything is
// decompressed), hold one zstd frame and nothing after it, and fill exactly a
// record; it decompresses into a record's room, so no input makes it write
// more.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/wire.h"

namespace tarvik::net::delta {

using Record = std::array<std::uint8_t, wire::kRecordSize>;

// At most wire::kMaxCodedRecord bytes.
wire::Bytes code_record(const Record& record, const Record* previous);

// nullopt when the bytes do not rebuild a record on `previous` (none: the
// coded record stands alone).
std::optional<Record> rebuild_record(std::span<const std::uint8_t> coded, const Record* previous);

}  // namespace tarvik::net::delta
