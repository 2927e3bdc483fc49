// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order in which a joiner tries an invite link's ways in, from where the
// joiner stands: a LAN address on one of its own networks first (the
// host's machine itself included), then global IPv6 addresses when the
// joiner has a global IPv6 address to come from (without one they are left
// out), then the host router's IPv4 outside address, then LAN addresses of
// networks the joiner is not on (a VPN may still carry them), and last the
// host's address on the link's relay.
#include <vector>

#include "invite/invite_link.h"
#include "portmap/reach_order.h"

namespace tarvik {

std::vector<invite::WayIn> join_order(const std::vector<invite::WayIn>& ways,
                                      const std::vector<portmap::LocalNetwork>& mine);

// This machine's networks as join_order takes them: its LAN and IPv6
// networks and its loopback (a host on this same machine).
std::vector<portmap::LocalNetwork> joiner_networks();

}  // namespace tarvik
