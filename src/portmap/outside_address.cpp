// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/outside_address.h"

namespace tarvik::portmap {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 out{};
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t begin = pos;
    unsigned value = 0;
    // Reading stops after three digits, so "1234.0.0.0" leaves the fourth digit unread, fails the
    // following dot check, and value can never exceed 999.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    std::size_t digits = pos - begin;
    if (digits == 0 || value > 255) return std::nullopt;
    if (digits > 1 && text[begin] == '0') return std::nullopt;  // "010" reads as octal elsewhere
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

std::string format_ipv4(const Ipv4& a) {
  return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
         std::to_string(a[3]);
}

AddressKind classify(std::string_view text) {
  auto a = parse_ipv4(text);
  if (!a) return AddressKind::NotAnAddress;
  const auto b0 = (*a)[0], b1 = (*a)[1];
  if (b0 == 10) return AddressKind::Private;
  // Masking the top four bits keeps 172.16 to 172.31. For example, 31 & 0xF0 is 16, so it is
  // private, while 32 & 0xF0 is 32, so it is not.
  if (b0 == 172 && (b1 & 0xF0) == 16) return AddressKind::Private;
  if (b0 == 192 && b1 == 168) return AddressKind::Private;
  // Masking the top two bits keeps 100.64 to 100.127. For example, 127 & 0xC0 is 64, while 128 &
  // 0xC0 is 128.
  if (b0 == 100 && (b1 & 0xC0) == 64) return AddressKind::Shared;
  if (b0 == 0 || b0 == 127 || b0 >= 224) return AddressKind::Special;
  if (b0 == 169 && b1 == 254) return AddressKind::Special;
  return AddressKind::Public;
}

bool same_network(const Ipv4& a, const Ipv4& b, int prefix_bits) {
  if (prefix_bits <= 0) return true;
  if (prefix_bits > 32) prefix_bits = 32;
  auto as_u32 = [](const Ipv4& x) {
    return (std::uint32_t{x[0]} << 24) | (std::uint32_t{x[1]} << 16) | (std::uint32_t{x[2]} << 8) | x[3];
  };
  // Prefix 32 is handled on its own because shifting a 32-bit value by 32 is undefined. For prefix
  // 24, 0xFFFFFFFF >> 24 is 0xFF, which gives the mask 0xFFFFFF00.
  std::uint32_t mask = prefix_bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix_bits);
  return (as_u32(a) & mask) == (as_u32(b) & mask);
}

}  // namespace tarvik::portmap
