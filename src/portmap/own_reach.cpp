// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/own_reach.h"

namespace tarvik::portmap {

// Entries are added in a fixed order: the IPv4 outside mapping, global IPv6, LAN IPv4, then
// unique-local IPv6. Port 0 yields an empty list.
std::vector<Reachable> own_reach(std::uint16_t port, const MappingStatus& status,
                                 const std::vector<LocalNetwork>& networks, const std::vector<LocalIpv6>& ipv6) {
  using Kind = Reachable::Kind;
  std::vector<Reachable> out;
  if (port == 0) return out;
  // An outside entry needs both a parsable outside address and a nonzero external port. It carries
  // the router's external port, while every other entry carries the local port.
  std::uint16_t external = status.external_of({Protocol::Tcp, port});
  if (auto outside = parse_ipv4(status.outside_address); outside && external)
    out.push_back({Kind::Outside, *outside, external});
  // Only the address the pinhole was opened for counts as Global. Every other address stays
  // unconfirmed.
  if (status.ipv6.state == Ipv6State::Opened) {
    for (const auto& text : status.ipv6.addresses)
      if (auto a = parse_ipv6(text))
        out.push_back({text == status.ipv6.address ? Kind::Global : Kind::GlobalUnconfirmed, *a, port});
  } else {
    for (const auto& a : internet_ipv6(ipv6)) out.push_back({Kind::GlobalUnconfirmed, a.address, port});
  }
  for (const auto& n : networks)
    if (std::holds_alternative<Ipv4>(n.address)) out.push_back({Kind::Lan, n.address, port});
  // Deprecated or unchecked unique-local addresses are not offered.
  for (const auto& a : ipv6)
    if (classify_ipv6(a.address) == Ipv6Kind::UniqueLocal && !a.deprecated && !a.unchecked)
      out.push_back({Kind::Lan, a.address, port});
  return out;
}

}  // namespace tarvik::portmap
