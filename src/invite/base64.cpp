// SPDX-License-Identifier: GPL-3.0-or-later
#include "invite/base64.h"

#include <array>

namespace tarvik::invite {
namespace {

// Both alphabets share the first 62 letters and differ only in the last two.
constexpr std::string_view kUrlLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kStandardLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view letters_of(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::UrlUnpadded ? kUrlLetters : kStandardLetters;
}

// The padding letter is in neither alphabet, so any '=' left in the text makes the decode fail.
int value_of(char c, std::string_view letters) {
  const auto at = letters.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet) {
  const std::string_view letters = letters_of(alphabet);
  std::string text;
  // This is the padded length: 5 bytes give (5 + 2) / 3 * 4 = 8 letters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The bytes are promoted to int before shifting, so three bytes fill the low 24 bits, which
    // are cut into four 6-bit letters.
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) text += letters[(v >> shift) & 63];
  }
  // One leftover byte gives two letters and two leftover bytes give three. Only the padded
  // alphabet then adds 3 - rest '=' signs.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    text += letters[(v >> 18) & 63];
    text += letters[(v >> 12) & 63];
    if (rest == 2) text += letters[(v >> 6) & 63];
    if (alphabet == Base64Alphabet::StandardPadded) text.append(3 - rest, '=');
  }
  return text;
}

std::optional<Base64Decoded> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  const std::string_view letters = letters_of(alphabet);
  Base64Decoded out;
  // A decoded result always starts canonical, and only the checks below clear it; bytes come back
  // even when it is false, and only an unknown letter fails the decode.
  out.canonical = true;
  if (alphabet == Base64Alphabet::StandardPadded) {
    std::size_t padding = 0;
    // At most two trailing '=' are stripped; a third stays in the text and fails as an unknown
    // letter.
    while (!text.empty() && text.back() == '=' && padding < 2) {
      text.remove_suffix(1);
      ++padding;
    }
    // Padding fills the last group of four exactly, or is absent for whole groups.
    if ((text.size() + padding) % 4 != 0 || (padding > 0 && (text.size() % 4) + padding != 4)) out.canonical = false;
  }
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    const int v = value_of(c, letters);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    bit_count += 6;
    // A byte is emitted as soon as 8 bits gather, and the mask keeps only the leftover, so bits
    // stays under 14 bits.
    if (bit_count >= 8) {
      bit_count -= 8;
      out.bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // One letter alone holds no whole byte; leftover bits of a shorter group are zero in the canonical form.
  if (text.size() % 4 == 1 || bits != 0) out.canonical = false;
  return out;
}

}  // namespace tarvik::invite
