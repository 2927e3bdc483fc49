// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/tunables.h"

#include <cstdlib>
#include <string_view>

namespace tarvik::net {

SessionSettings SessionSettings::from_environment() {
  SessionSettings s;
  if (const char* port = std::getenv("TARVIK_PORT")) {
    char* end = nullptr;
    long value = std::strtol(port, &end, 10);
    if (end != port && *end == '\0' && value > 0 && value <= 65535) s.port = static_cast<std::uint16_t>(value);
  }
  if (const char* broadcast = std::getenv("TARVIK_BROADCAST"); broadcast && *broadcast) s.broadcast = broadcast;
  return s;
}

}  // namespace tarvik::net
