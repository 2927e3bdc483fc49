// SPDX-License-Identifier: GPL-3.0-or-later
#include "lounge/link_ways.h"

#include <limits>

namespace tarvik {
namespace {

// Maps each invite kind to the reach kind of the same name so that reach_order can rank it; the
// return after the switch is reached only by a value outside the enum.
portmap::Reachable::Kind reach_kind(invite::WayIn::Kind kind) {
  switch (kind) {
    case invite::WayIn::Kind::Lan: return portmap::Reachable::Kind::Lan;
    case invite::WayIn::Kind::Outside: return portmap::Reachable::Kind::Outside;
    case invite::WayIn::Kind::Global: return portmap::Reachable::Kind::Global;
    case invite::WayIn::Kind::GlobalUnconfirmed: return portmap::Reachable::Kind::GlobalUnconfirmed;
    case invite::WayIn::Kind::Relayed: return portmap::Reachable::Kind::Relayed;
  }
  return portmap::Reachable::Kind::Lan;
}

// The inverse of reach_kind, so a way in comes back out of reach_order with the kind it went in
// with.
invite::WayIn::Kind way_kind(portmap::Reachable::Kind kind) {
  switch (kind) {
    case portmap::Reachable::Kind::Outside: return invite::WayIn::Kind::Outside;
    case portmap::Reachable::Kind::Global: return invite::WayIn::Kind::Global;
    case portmap::Reachable::Kind::GlobalUnconfirmed: return invite::WayIn::Kind::GlobalUnconfirmed;
    case portmap::Reachable::Kind::Relayed: return invite::WayIn::Kind::Relayed;
    case portmap::Reachable::Kind::Lan: break;
  }
  return invite::WayIn::Kind::Lan;
}

}  // namespace

std::vector<invite::WayIn> join_order(const std::vector<invite::WayIn>& ways,
                                      const std::vector<portmap::LocalNetwork>& mine) {
  std::vector<portmap::Reachable> reach;
  // Address and port pass through unchanged; only the kind is translated.
  for (const invite::WayIn& way : ways) reach.push_back({reach_kind(way.kind), way.address, way.port});
  // The joiner's own outside address is not known before it joins: the host
  // router's LAN addresses then come after its outside address.
  std::vector<invite::WayIn> ordered;
  // reach_order may leave ways out (global IPv6 when the joiner has no global IPv6 address), so
  // ordered can be shorter than ways.
  for (const portmap::Reachable& r : portmap::reach_order(reach, mine, std::nullopt))
    ordered.push_back({way_kind(r.kind), r.address, r.port});
  return ordered;
}

std::vector<portmap::LocalNetwork> joiner_networks() {
  std::vector<portmap::LocalNetwork> mine = portmap::local_networks();
  mine.push_back({portmap::Ipv4{127, 0, 0, 0}, 8});
  mine.push_back({portmap::Ipv6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128});
  return mine;
}

std::optional<relay::RelaySetting> relay_for_relayed_ways(const invite::InviteLink& link,
                                                          const std::optional<relay::RelaySetting>& own,
                                                          std::int64_t unix_now) {
  // With no relay in the link, or with its credentials expired at unix_now, the joiner's own
  // setting is all there is, and it may be nullopt.
  if (!link.relay || link.relay->expired(unix_now)) return own;
  // The same host and port keeps the joiner's own setting, with its own credentials, rather than
  // the link's.
  if (own && own->host == link.relay->host && own->port == link.relay->port) return own;
  relay::RelaySetting from_link;
  from_link.host = link.relay->host;
  from_link.port = link.relay->port;
  // The link's user and password become long-term credentials; the other fields of from_link keep
  // their defaults.
  from_link.long_term = {link.relay->user(), link.relay->password};
  return from_link;
}

std::optional<invite::RelayWayIn> link_relay(const relay::RelaySetting& relay) {
  const std::optional<std::int64_t> expiry = relay::time_limited_expiry(relay.long_term.user);
  // Rejected are a setting that uses a shared secret and a user name with no expiry. So is an
  // expiry at or below zero, or one above what the 32-bit field holds; for example, 5000000000
  // fails the upper bound.
  if (relay.uses_secret() || !expiry || *expiry <= 0 || *expiry > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  invite::RelayWayIn way;
  way.host = relay.host;
  way.port = relay.port;
  // The range check above makes this cast lossless.
  way.expires_at = static_cast<std::uint32_t>(*expiry);
  way.password = relay.long_term.password;
  return way;
}

}  // namespace tarvik
