// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shift-JIS (CP932) text: what the record, the wire and the files carry.
// The window speaks UTF-8; these helpers convert at that border.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::sjis {

// CP932 bytes to UTF-8. A byte that does not start a valid character shows
// as U+FFFD and the walk goes on with the next byte. Never throws.
std::string to_utf8(std::string_view cp932);

// UTF-8 to CP932. A character CP932 cannot hold (or broken UTF-8) becomes '?'.
std::string from_utf8(std::string_view utf8);

// True when b opens a two-byte CP932 character.
constexpr bool is_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The longest prefix of at most max_bytes that does not end inside a
// two-byte character.
std::string_view truncate(std::string_view cp932, std::size_t max_bytes);

// A zero-terminated text in a fixed field: the bytes up to the first zero,
// never past the end of the field, even when there is no terminator.
std::string read_field(const char* field, std::size_t field_size);

// Writes text into a fixed field, cut at a character boundary to at most
// max_text bytes (and always leaving room for the terminator); the rest of the
// field is zeroed.
void write_field(char* field, std::size_t field_size, std::string_view cp932,
                 std::size_t max_text);
inline void write_field(char* field, std::size_t field_size, std::string_view cp932) {
  write_field(field, field_size, cp932, field_size - 1);
}

}  // namespace tarvik::sjis
