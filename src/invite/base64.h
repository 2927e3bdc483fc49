// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Base64 in its two alphabets: the URL-safe one without padding that links
// are written in, and the standard one with padding that a relay's password
// is written in. Decoding takes only the canonical form (the one encode
// writes), so two different texts never stand for the same bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::invite {

enum class Base64Alphabet { UrlUnpadded, StandardPadded };

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet);

struct Base64Decoded {
  std::vector<std::uint8_t> bytes;  // every whole byte the text holds
  bool canonical = false;           // no leftover bits set, no stray length, padding as written
};
// nullopt when a character is outside the alphabet.
std::optional<Base64Decoded> base64_decode(std::string_view text, Base64Alphabet alphabet);

}  // namespace tarvik::invite
