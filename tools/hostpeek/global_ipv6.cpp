// SPDX-License-Identifier: GPL-3.0-or-later
#include "global_ipv6.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace hostpeek {
namespace {

// The kernel's address flags, as the file shows them.
constexpr unsigned long kTemporary = 0x01;
constexpr unsigned long kDadFailed = 0x08;
constexpr unsigned long kDeprecated = 0x20;
constexpr unsigned long kTentative = 0x40;

// An empty word passes, so callers check lengths first; uppercase digits fail.
bool all_hex(const std::string& word) { return word.find_first_not_of("0123456789abcdef") == std::string::npos; }

}  // namespace

std::string global_ipv6_address(std::string_view text) {
  // Holds the first usable temporary address, returned only when no stable one follows it.
  std::string temporary;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string hex, index, prefix, scope, flags, name;
    // Lines with fewer than six words are skipped.
    if (!(words >> hex >> index >> prefix >> scope >> flags >> name)) continue;
    // At most 8 hex digits keeps the flags within stoul's unsigned long, so it cannot throw on
    // overflow.
    if (hex.size() != 32 || !all_hex(hex) || flags.empty() || flags.size() > 8 || !all_hex(flags)) continue;
    std::array<std::uint8_t, 16> address{};
    for (std::size_t i = 0; i < address.size(); ++i)
      address[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    unsigned long bits = std::stoul(flags, nullptr, 16);
    bool global = (address[0] & 0xE0) == 0x20;  // 2000::/3
    if (!global || (bits & (kDeprecated | kTentative | kDadFailed))) continue;
    char shown[INET6_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET6, address.data(), shown, sizeof shown);
    // A stable address ends the search at once; a temporary one only counts when nothing better is
    // found.
    if (!(bits & kTemporary)) return shown;
    if (temporary.empty()) temporary = shown;
  }
  return temporary;
}

std::string local_global_ipv6_address() {
  std::ifstream file("/proc/net/if_inet6");
  std::ostringstream text;
  // An unreadable file leaves the text empty, which gives "".
  if (file) text << file.rdbuf();
  return global_ipv6_address(text.str());
}

}  // namespace hostpeek
