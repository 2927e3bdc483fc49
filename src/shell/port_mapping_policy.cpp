// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/port_mapping_policy.h"

#include "lounge/lounge.h"
#include "portmap/own_reach.h"
#include "portmap/router_finder.h"

namespace tarvik {

// follow runs every 500 ms while the timer runs, that is, twice a second.
PortMappingPolicy::PortMappingPolicy(Lounge& lounge) : lounge_(lounge) {
  follow_timer_.setInterval(500);
  QObject::connect(&follow_timer_, &QTimer::timeout, [this] { follow(); });
}

PortMappingPolicy::~PortMappingPolicy() = default;

// The timer is started only when it is idle, and follow runs at once so the first mapping and
// reach do not wait 500 ms.
void PortMappingPolicy::start(bool on) {
  on_ = on;
  if (!follow_timer_.isActive()) follow_timer_.start();
  follow();
}

void PortMappingPolicy::set_on(bool on) {
  on_ = on;
  follow();
}

// Listen port 0 gives an empty want list, so the mapper is told to hold nothing. The UDP search
// port is wanted only while hosting.
void PortMappingPolicy::follow() {
  const std::uint16_t port = lounge_.listen_port();
  if (!on_) {
    mapper_.reset();  // removes what it mapped
  } else {
    if (!mapper_)
      mapper_ = std::make_unique<portmap::PortMapper>(std::make_unique<portmap::SystemRouterFinder>("Tarvik"),
                                                      std::make_unique<portmap::SystemIpv6FirewallFinder>());
    std::vector<portmap::Wanted> wanted;
    if (port) {
      wanted.push_back({portmap::Protocol::Tcp, port});
      if (lounge_.hosting()) wanted.push_back({portmap::Protocol::Udp, lounge_.search_port()});
    }
    mapper_->want(std::move(wanted));
  }
  // Where the others can reach this client.
  reach_ = portmap::own_reach(port, status(), portmap::local_networks(), portmap::local_ipv6());
  std::vector<std::string> reach;
  for (const auto& r : reach_) reach.push_back(portmap::encode(r));
  // The session is told only when the encoded list changes, not on every 500 ms pass.
  if (reach != reach_told_) {
    reach_told_ = reach;
    lounge_.set_reachable(reach);
  }
}

void PortMappingPolicy::stop() {
  follow_timer_.stop();
  mapper_.reset();
}

// Without a mapper, status reports Reason::Off together with the machine's own IPv6 as found
// without asking a router.
portmap::MappingStatus PortMappingPolicy::status() const {
  if (!mapper_) {
    portmap::MappingStatus off;
    off.reason = portmap::Reason::Off;
    off.ipv6 = unasked_ipv6_status(portmap::local_ipv6());
    return off;
  }
  return mapper_->status();
}

AddressView PortMappingPolicy::address_view() const {
  return tarvik::address_view(status(), on_, {lounge_.listen_port(), lounge_.search_port(), lounge_.hosting()});
}

}  // namespace tarvik
