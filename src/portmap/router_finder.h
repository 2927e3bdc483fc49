// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The routers of the real network: a UPnP Internet gateway device found by
// SSDP, or, when none answers, the default gateway asked over NAT-PMP.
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

// The IGD whose root description is at url, without discovery; nullptr when
// it is not a usable gateway.
std::unique_ptr<Router> upnp_router_at(const std::string& url, const std::string& description);
// The default gateway over NAT-PMP when it answers a public address request
// within wait; nullptr otherwise.
std::unique_ptr<Router> natpmp_router(std::chrono::milliseconds wait);

}  // namespace tarvik::portmap
