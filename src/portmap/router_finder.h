// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The routers of the real network: a UPnP Internet gateway device found by
// SSDP, or, when none answers, the default gateway asked over NAT-PMP; and
// the IPv6 firewall control of a UPnP gateway (IGD version 2) found by SSDP
// over IPv6.
#include <memory>
#include <string>

#include "portmap/router.h"

namespace tarvik::portmap {

class SystemRouterFinder : public RouterFinder {
 public:
  // description: the text routers list the mappings under ("Tarvik").
  explicit SystemRouterFinder(std::string description);
  std::unique_ptr<Router> find(std::chrono::milliseconds wait) override;

 private:
  std::string description_;
};

// Searches each interface that has a global IPv6 address for a router
// offering IPv6 firewall control: SSDP over IPv6 link-local multicast
// (ff02::c), then site-local (ff05::c). The router answers with its
// description's address on the LAN, reached over IPv6, so that the requests
// come from the address to be opened, as the router requires.
class SystemIpv6FirewallFinder : public Ipv6FirewallFinder {
 public:
  std::unique_ptr<Ipv6Firewall> find(std::chrono::milliseconds wait) override;
};

// The IGD whose root description is at url, without discovery; nullptr when
// it is not a usable gateway.
std::unique_ptr<Router> upnp_router_at(const std::string& url, const std::string& description);
// The IPv6 firewall control of the IGD whose root description is at url;
// nullptr when it offers none.
std::unique_ptr<Ipv6Firewall> upnp_firewall_at(const std::string& url);
// The default gateway over NAT-PMP when it answers a public address request
// within wait; nullptr otherwise.
std::unique_ptr<Router> natpmp_router(std::chrono::milliseconds wait);

}  // namespace tarvik::portmap
