// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the mapper keeps open on the router (a protocol and a port of this
// machine), and the times it keeps to, for IPv4 mappings and IPv6 pinholes
// alike.
#include <chrono>
#include <cstdint>

#include "portmap/router.h"

namespace tarvik::portmap {

using Clock = std::chrono::steady_clock;

struct Wanted {
  Protocol protocol = Protocol::Tcp;
  std::uint16_t port = 0;
  bool operator==(const Wanted&) const = default;
};

struct MapperTimes {
  std::chrono::seconds lease{3600};
  std::chrono::milliseconds discovery_wait{2000};
  std::chrono::seconds rediscover{300};        // after no router answered
  std::chrono::seconds retry{60};              // after a refusal or a bad answer
  std::chrono::seconds shortest_renewal{10};   // a router granting seconds is not asked every instant
  std::chrono::seconds address_check{10};      // how often this machine's IPv6 addresses are read again
  int port_tries = 8;                          // external ports tried when one is taken
};

// When to ask again for a lease granted at `at` for `lease` (0: until
// removed, checked again after `fallback`).
Clock::time_point renewal_time(Clock::time_point at, std::chrono::seconds lease, std::chrono::seconds fallback,
                               std::chrono::seconds shortest);

}  // namespace tarvik::portmap
