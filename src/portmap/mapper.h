// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the ports this client listens on mapped on its router.
//
// MappingEngine is the whole logic with the time passed in: step(now) finds
// the router, reads its outside address, asks for the mappings that are
// missing or due, and removes the ones no longer wanted. Leases are asked
// for an hour and renewed at half of what the router granted. A port taken
// outside makes it try the next ones. PortMapper runs an engine on a thread
// of its own, so that nothing the router does (or does not do) ever holds
// up the caller.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portmap/outside_address.h"
#include "portmap/pinholes.h"
#include "portmap/router.h"
#include "portmap/wanted.h"

namespace tarvik::portmap {

struct Mapped {
  Wanted wanted;
  std::uint16_t external_port = 0;
  bool operator==(const Mapped&) const = default;
};

// What the mapper knows, for the window and the session.
struct MappingStatus {
  Reason reason = Reason::Searching;  // None while at least the first wanted port is mapped
  std::string router_kind;            // "UPnP", "NAT-PMP" or ""
  std::string outside_address;        // as the router said, when it is a valid address
  std::string lan_address;            // this machine as the router sees it
  std::vector<Mapped> mapped;
  Ipv6Status ipv6;                    // the IPv6 side: addresses and pinholes
  // The outside port of a wanted port, 0 when it is not mapped.
  std::uint16_t external_of(Wanted w) const;
  bool operator==(const MappingStatus&) const = default;
};

class MappingEngine {
 public:
  MappingEngine(RouterFinder& finder, MapperTimes times = {});
  void want(std::vector<Wanted> ports);
  // Does what is due; returns when it wants to be called again.
  Clock::time_point step(Clock::time_point now);
  // Removes every mapping it made (the router stays known).
  void release_all();
  const MappingStatus& status() const { return status_; }

 private:
  struct Grant {
    Wanted wanted;
    std::uint16_t external = 0;
    Clock::time_point renew_at{};
  };
  // The steps of step(), in their order.
  Clock::time_point wait_for_ports(Clock::time_point now);
  // False when no router is known after it (asked or not yet due).
  bool find_router(Clock::time_point now);
  void remove_unwanted();
  // Loses the router when it does not answer; a usable address sets
  // outside_ok_.
  void check_outside_address(Clock::time_point now);
  Clock::time_point map_wanted(Clock::time_point now);
  void lose_router(Clock::time_point now, Reason why);
  bool map_one(const Wanted& w, const Grant* previous, Clock::time_point now, Grant& out, Reason& why);
  void publish();

  RouterFinder& finder_;
  MapperTimes times_;
  std::unique_ptr<Router> router_;
  std::vector<Wanted> wanted_;
  std::vector<Grant> grants_;
  Clock::time_point next_discovery_{};
  Clock::time_point next_check_{};
  Reason reason_ = Reason::Searching;
  std::string outside_;
  bool outside_ok_ = false;
  MappingStatus status_;
};

class PortMapper {
 public:
  // routers: where the IPv4 mappings are asked for; firewalls: where the
  // IPv6 pinholes are (nullptr: no IPv6 side). Each runs on a thread of its
  // own. on_change is called on those threads whenever the status changes,
  // never after the destructor has returned.
  PortMapper(std::unique_ptr<RouterFinder> routers, std::unique_ptr<Ipv6FirewallFinder> firewalls,
             MapperTimes times = {}, std::function<void()> on_change = {});
  // Removes the mappings and pinholes (bounded by the routers' answers) and
  // stops. A search for a router still under way has opened nothing: it is
  // not waited for; its thread ends on its own once the search returns, and
  // opens nothing then.
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  void want(std::vector<Wanted> ports);  // never blocks on the network
  MappingStatus status() const;

 private:
  // One engine on its thread, shared with that thread, since the thread may
  // outlive this object while a search ends.
  template <class Engine, class Finder>
  struct Worker;
  std::shared_ptr<Worker<MappingEngine, RouterFinder>> mappings_;
  std::shared_ptr<Worker<PinholeEngine, Ipv6FirewallFinder>> pinholes_;
};

}  // namespace tarvik::portmap
