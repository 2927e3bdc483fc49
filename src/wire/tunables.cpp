// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/tunables.h"

#include <cstdlib>
#include <string_view>

namespace tarvik::net {

// Each variable counts only when it parses whole and in range, otherwise the default stays:
// "8080x", "0" and "" leave the port at kDefaultPort, an empty TARVIK_BROADCAST is ignored, and
// TARVIK_KEY_COST must lie between 10 and 20.
SessionSettings SessionSettings::from_environment() {
  SessionSettings s;
  if (const char* port = std::getenv("TARVIK_PORT")) {
    char* end = nullptr;
    long value = std::strtol(port, &end, 10);
    if (end != port && *end == '\0' && value > 0 && value <= 65535) s.port = static_cast<std::uint16_t>(value);
  }
  if (const char* broadcast = std::getenv("TARVIK_BROADCAST"); broadcast && *broadcast) s.broadcast = broadcast;
  if (const char* cost = std::getenv("TARVIK_KEY_COST")) {
    char* end = nullptr;
    long value = std::strtol(cost, &end, 10);
    if (end != cost && *end == '\0' && value >= 10 && value <= 20) s.key_cost_log2 = static_cast<int>(value);
  }
  return s;
}

}  // namespace tarvik::net
