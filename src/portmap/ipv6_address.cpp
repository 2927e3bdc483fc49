// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/ipv6_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tarvik::portmap {

std::optional<Ipv6> parse_ipv6(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminating null, so longer text cannot be an address. The copy
  // gives inet_pton the null-terminated string that a string_view does not promise.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::string copy(text);
  Ipv6 out{};
  if (inet_pton(AF_INET6, copy.c_str(), out.data()) != 1) return std::nullopt;
  return out;
}

std::string format_ipv6(const Ipv6& a) {
  char text[INET6_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET6, a.data(), text, sizeof text);
  return text;
}

Ipv6Kind classify_ipv6(const Ipv6& a) {
  // The top three bits 001 mark 2000::/3; a first byte of 0x2A gives 0x2A & 0xE0 = 0x20, so
  // Global.
  if ((a[0] & 0xE0) == 0x20) return Ipv6Kind::Global;
  // Both fc and fd as first byte match.
  if ((a[0] & 0xFE) == 0xFC) return Ipv6Kind::UniqueLocal;
  // The second byte's top two bits must be 10, so fe80 through febf.
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return Ipv6Kind::LinkLocal;
  return Ipv6Kind::Special;
}

bool same_network(const Ipv6& a, const Ipv6& b, int prefix_bits) {
  prefix_bits = std::clamp(prefix_bits, 0, 128);
  // A prefix of 60 gives whole 7 and rest 4: seven bytes compared whole, then the top four bits of
  // byte 7. At 128, rest is 0 and the return comes before a[16] is read.
  int whole = prefix_bits / 8, rest = prefix_bits % 8;
  if (!std::equal(a.begin(), a.begin() + whole, b.begin())) return false;
  if (rest == 0) return true;
  // The shift is done in int; the cast keeps its low byte, 0xF0 for rest 4.
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

namespace {

// The kernel's address flags (IFA_F_*) as the file shows them.
constexpr unsigned kTemporary = 0x01;
constexpr unsigned kDadFailed = 0x08;
constexpr unsigned kDeprecated = 0x20;
constexpr unsigned kTentative = 0x40;

// Only lowercase hex is accepted. max_digits at most 8 keeps the value within 32 bits.
std::optional<unsigned> hex_number(const std::string& word, std::size_t max_digits) {
  if (word.empty() || word.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (char c : word) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::vector<LocalIpv6> parse_interface_ipv6(std::string_view text) {
  std::vector<LocalIpv6> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, index, prefix, scope, flags, name, extra;
    // A line needs exactly six words; a seventh makes it skip.
    if (!(words >> address >> index >> prefix >> scope >> flags >> name) || (words >> extra)) continue;
    if (address.size() != 32 || !hex_number(index, 8) || !hex_number(scope, 2)) continue;
    auto prefix_bits = hex_number(prefix, 2);
    auto flag_bits = hex_number(flags, 8);
    if (!prefix_bits || *prefix_bits > 128 || !flag_bits) continue;
    LocalIpv6 a;
    bool ok = true;
    for (std::size_t i = 0; i < 16 && ok; ++i) {
      // Two hex digits per byte, in order from the first byte.
      auto byte = hex_number(address.substr(2 * i, 2), 2);
      ok = byte.has_value();
      if (ok) a.address[i] = static_cast<std::uint8_t>(*byte);
    }
    if (!ok) continue;
    a.prefix_bits = static_cast<int>(*prefix_bits);
    a.interface_name = name;
    a.temporary = *flag_bits & kTemporary;
    a.deprecated = *flag_bits & kDeprecated;
    // A tentative address and one whose duplicate detection failed both count as unchecked.
    a.unchecked = *flag_bits & (kTentative | kDadFailed);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<LocalIpv6> local_ipv6() {
  std::ifstream file("/proc/net/if_inet6");
  // Without the file, as on a system with no IPv6, the list is empty.
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return parse_interface_ipv6(text.str());
}

std::vector<LocalIpv6> internet_ipv6(const std::vector<LocalIpv6>& addresses) {
  std::vector<LocalIpv6> out;
  for (const auto& a : addresses)
    if (classify_ipv6(a.address) == Ipv6Kind::Global && !a.deprecated && !a.unchecked) out.push_back(a);
  // stable_partition moves stable addresses first and keeps the kernel's order within each group.
  std::stable_partition(out.begin(), out.end(), [](const LocalIpv6& a) { return !a.temporary; });
  return out;
}

}  // namespace tarvik::portmap
