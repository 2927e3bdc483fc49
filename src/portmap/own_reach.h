// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where this client can be reached, as it tells the others for a host
// change, most useful first.
#include <cstdint>
#include <vector>

#include "portmap/ipv6_address.h"
#include "portmap/mapper.h"
#include "portmap/reach_order.h"

namespace tarvik::portmap {

// port: where this client takes connections. status: the mapper's (the
// IPv4 router's mapping of that port; the global IPv6 addresses, the one a
// pinhole opened first); where no pinhole was opened the machine's own
// global addresses go, not confirmed. Then the LAN addresses: IPv4, and
// unique-local IPv6.
std::vector<Reachable> own_reach(std::uint16_t port, const MappingStatus& status,
                                 const std::vector<LocalNetwork>& networks, const std::vector<LocalIpv6>& ipv6);

}  // namespace tarvik::portmap
