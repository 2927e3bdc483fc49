// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an invite link's ways in meet this client's networks and relay: the
// order in which a joiner tries them, the relay it reaches the host's
// relayed address through, and the relay a host's link carries.
//
// The order, from where the joiner stands: a LAN address on one of its own networks first (the
// host's machine itself included), then global IPv6 addresses when the
// joiner has a global IPv6 address to come from (without one they are left
// out), then the host router's IPv4 outside address, then LAN addresses of
// networks the joiner is not on (a VPN may still carry them), and last the
// host's address on the link's relay.
#include <cstdint>
#include <optional>
#include <vector>

#include "invite/invite_link.h"
#include "portmap/reach_order.h"
#include "relay/relay_setting.h"

namespace tarvik {

std::vector<invite::WayIn> join_order(const std::vector<invite::WayIn>& ways,
                                      const std::vector<portmap::LocalNetwork>& mine);

// This machine's networks as join_order takes them: its LAN and IPv6
// networks and its loopback (a host on this same machine).
std::vector<portmap::LocalNetwork> joiner_networks();

// The relay that takes the joiner to the host's address on the link's
// relay (which lets in only what comes through it): the joiner's own when
// it is that same server, else the link's while its credentials hold, else
// the joiner's own if it has one. nullopt: that address is passed over.
std::optional<relay::RelaySetting> relay_for_relayed_ways(const invite::InviteLink& link,
                                                          const std::optional<relay::RelaySetting>& own,
                                                          std::int64_t unix_now);

// The relay as a host's link carries it, from what
// PeerSession::relay_for_links hands out (credentials that lapse, never a
// user's own account): nullopt for the shared secret itself or a user name
// that holds no expiry a link can carry.
std::optional<invite::RelayWayIn> link_relay(const relay::RelaySetting& relay);

}  // namespace tarvik
