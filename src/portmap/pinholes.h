// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the ports this client listens on open in the router's IPv6 firewall.
//
// PinholeEngine is the whole logic with the time passed in, like
// MappingEngine: step(now) reads this machine's global IPv6 addresses, finds
// the router's firewall control, asks it for a pinhole for each wanted port
// and the address the requests come from (the one the router can open),
// renews them at half their lease, and closes those of ports no longer
// wanted or of an address given up. Where no pinhole can be had the
// addresses are still known: many IPv6 routers let inbound connections
// through unasked, so friends may reach them all the same.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "portmap/ipv6_address.h"
#include "portmap/router.h"
#include "portmap/wanted.h"

namespace tarvik::portmap {

enum class Ipv6State {
  Searching,     // not known yet
  Opened,        // the router opened every wanted port for `address`
  NotConfirmed,  // an address friends may try, but no router said it is open
  NoAddress,     // no global IPv6 address: nothing to give friends
};

// What the mapper knows of this machine's IPv6 side.
struct Ipv6Status {
  Ipv6State state = Ipv6State::Searching;
  Reason reason = Reason::Searching;   // NotConfirmed: why not
  std::string address;                 // the one to give friends: the opened one, else the best
  std::vector<std::string> addresses;  // every global address, `address` first
  bool operator==(const Ipv6Status&) const = default;
};

class PinholeEngine {
 public:
  using AddressSource = std::function<std::vector<LocalIpv6>()>;
  PinholeEngine(Ipv6FirewallFinder& finder, AddressSource addresses, MapperTimes times = {});
  void want(std::vector<Wanted> ports);
  // Does what is due; returns when it wants to be called again.
  Clock::time_point step(Clock::time_point now);
  // Closes every pinhole it opened (the router stays known).
  void release_all();
  const Ipv6Status& status() const { return status_; }

 private:
  struct Pinhole {
    Wanted wanted;
    std::string address;
    std::uint16_t id = 0;
    bool firewall_off = false;  // nothing was opened: the router lets everything in
    Clock::time_point renew_at{};
    Clock::time_point ends_at{};  // when the router lets it go unless renewed
  };
  // The steps of step(), in their order; each that ends it returns (or
  // false: step returns) when to come back.
  void forget_all();
  bool find_firewall(Clock::time_point now, const std::vector<std::string>& addresses);
  Clock::time_point firewall_gone(Clock::time_point now, const std::vector<std::string>& addresses,
                                  Clock::time_point next);
  void close_stale(Clock::time_point now, const std::string& source);
  Clock::time_point open_wanted(Clock::time_point now, const std::string& source,
                                const std::vector<std::string>& addresses, Clock::time_point next);
  void lose_firewall(Clock::time_point now);
  void close(const Pinhole& p);
  // Opens or renews the pinhole of w; false with the reason when it cannot.
  bool keep_open(const Wanted& w, const std::string& source, Clock::time_point now, Reason& why);
  void publish(Ipv6State state, Reason reason, const std::vector<std::string>& addresses,
               const std::string& opened);

  Ipv6FirewallFinder& finder_;
  AddressSource addresses_;
  MapperTimes times_;
  std::unique_ptr<Ipv6Firewall> firewall_;
  std::vector<Wanted> wanted_;
  std::vector<Pinhole> pinholes_;
  Clock::time_point next_discovery_{};
  bool searched_ = false;
  Clock::time_point retry_at_{};  // a pinhole refused: the next time to ask
  Reason retry_reason_ = Reason::None;
  Ipv6Status status_;
};

}  // namespace tarvik::portmap
