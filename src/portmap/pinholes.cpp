// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/pinholes.h"

#include <algorithm>

namespace tarvik::portmap {
namespace {

// A router opens nothing below 1024 (nor would a friend's firewall expect a
// game there).
constexpr std::uint16_t kLowestPinholePort = 1024;
// The longest lease a pinhole may be asked for.
constexpr std::chrono::seconds kLongestPinholeLease{86400};

}  // namespace

PinholeEngine::PinholeEngine(Ipv6FirewallFinder& finder, AddressSource addresses, MapperTimes times)
    : finder_(finder), addresses_(std::move(addresses)), times_(times) {}

void PinholeEngine::want(std::vector<Wanted> ports) {
  wanted_.clear();
  for (const auto& w : ports)
    if (w.port != 0 && std::find(wanted_.begin(), wanted_.end(), w) == wanted_.end()) wanted_.push_back(w);
}

void PinholeEngine::close(const Pinhole& p) {
  if (firewall_ && !p.firewall_off) firewall_->close(p.id);
}

void PinholeEngine::lose_firewall(Clock::time_point now) {
  firewall_.reset();
  pinholes_.clear();  // nobody to close them at: they end with their lease
  next_discovery_ = now + times_.retry;
}

bool PinholeEngine::keep_open(const Wanted& w, const std::string& source, Clock::time_point now, Reason& why) {
  using R = PinholeAnswer::Result;
  const auto lease = std::min(times_.lease, kLongestPinholeLease);
  const auto renew_at = renewal_time(now, lease, lease / 2, times_.shortest_renewal);
  auto held = std::find_if(pinholes_.begin(), pinholes_.end(), [&](const Pinhole& p) { return p.wanted == w; });
  if (held != pinholes_.end() && now < held->renew_at) return true;
  if (held != pinholes_.end() && !held->firewall_off) {
    PinholeAnswer a = firewall_->renew(held->id, lease);
    switch (a.result) {
      case R::Opened:
      case R::FirewallOff:
        held->renew_at = renew_at;
        held->ends_at = now + lease;
        return true;
      case R::NoAnswer:
        why = Reason::RouterGone;
        return false;
      case R::Refused:
      case R::BadAnswer:
        // It stays open until its lease ends (step drops it then); asked
        // again meanwhile.
        held->renew_at = std::min(held->ends_at, now + times_.retry);
        return true;
      case R::Expired:
        break;  // the router let it go: asked for anew
    }
  }
  if (held != pinholes_.end()) pinholes_.erase(held);
  PinholeAnswer a = firewall_->open(w.protocol, source, w.port, lease);
  switch (a.result) {
    case R::Opened:
    case R::FirewallOff:
      pinholes_.push_back({w, source, a.id, a.result == R::FirewallOff, renew_at, now + lease});
      return true;
    case R::NoAnswer:
      why = Reason::RouterGone;
      return false;
    case R::Refused:
      why = Reason::Refused;
      return false;
    case R::Expired:  // to an add: makes no sense
    case R::BadAnswer:
      why = Reason::BadAnswer;
      return false;
  }
  return false;
}

// Each call goes as far as it can: the machine's addresses, the router, the
// address the requests come from, then the pinholes; what stops it says when
// to come back (at the latest when the addresses are next read).
Clock::time_point PinholeEngine::step(Clock::time_point now) {
  std::vector<std::string> addresses;
  for (const auto& a : internet_ipv6(addresses_())) addresses.push_back(format_ipv6(a.address));
  const Clock::time_point next = now + times_.address_check;
  if (addresses.empty()) {
    forget_all();
    return next;
  }
  if (wanted_.empty()) {
    release_all();
    publish(Ipv6State::Searching, Reason::Searching, addresses, "");
    return next;
  }
  if (!firewall_ && !find_firewall(now, addresses)) return std::min(next, next_discovery_);
  // The router opens only the address a request comes from.
  const std::string source = firewall_->own_address();
  if (source.empty()) return firewall_gone(now, addresses, next);
  close_stale(now, source);
  if (std::find(addresses.begin(), addresses.end(), source) == addresses.end()) {
    // The requests come from an address that is not for the Internet (the
    // router's own is unique-local, say): nothing it opens would help.
    publish(Ipv6State::NotConfirmed, Reason::Refused, addresses, "");
    return std::min(next, now + times_.retry);
  }
  return open_wanted(now, source, addresses, next);
}

// No IPv6 to the Internet (or not any more): what was opened led to an
// address that is gone, and the router found may belong to another network
// by the time one comes back.
void PinholeEngine::forget_all() {
  release_all();
  firewall_.reset();
  searched_ = false;
  publish(Ipv6State::NoAddress, Reason::None, {}, "");
}

bool PinholeEngine::find_firewall(Clock::time_point now, const std::vector<std::string>& addresses) {
  if (now < next_discovery_) {
    publish(searched_ ? Ipv6State::NotConfirmed : Ipv6State::Searching,
            searched_ ? status_.reason : Reason::Searching, addresses, "");
    return false;
  }
  firewall_ = finder_.find(times_.discovery_wait);
  searched_ = true;
  if (!firewall_) {
    next_discovery_ = now + times_.rediscover;
    publish(Ipv6State::NotConfirmed, Reason::NoRouter, addresses, "");
    return false;
  }
  return true;
}

Clock::time_point PinholeEngine::firewall_gone(Clock::time_point now, const std::vector<std::string>& addresses,
                                               Clock::time_point next) {
  lose_firewall(now);
  publish(Ipv6State::NotConfirmed, Reason::RouterGone, addresses, "");
  return std::min(next, next_discovery_);
}

// A lease that ran out is gone at the router; pinholes of ports no longer
// wanted, or of an address the requests no longer come from (a new prefix),
// are closed.
void PinholeEngine::close_stale(Clock::time_point now, const std::string& source) {
  for (auto it = pinholes_.begin(); it != pinholes_.end();) {
    bool wanted = std::find(wanted_.begin(), wanted_.end(), it->wanted) != wanted_.end();
    if (now >= it->ends_at) {
      it = pinholes_.erase(it);
    } else if (!wanted || it->address != source) {
      close(*it);
      it = pinholes_.erase(it);
    } else {
      ++it;
    }
  }
}

Clock::time_point PinholeEngine::open_wanted(Clock::time_point now, const std::string& source,
                                             const std::vector<std::string>& addresses, Clock::time_point next) {
  Reason why = Reason::None;
  for (const auto& w : wanted_) {
    bool held = std::any_of(pinholes_.begin(), pinholes_.end(), [&](const Pinhole& p) { return p.wanted == w; });
    Reason failed = Reason::None;
    if (w.port < kLowestPinholePort) {
      failed = Reason::Refused;
    } else if (!held && now < retry_at_) {
      failed = retry_reason_;  // refused a moment ago: not asked again yet
    } else if (!keep_open(w, source, now, failed)) {
      if (failed == Reason::RouterGone) return firewall_gone(now, addresses, next);
      retry_at_ = now + times_.retry;
      retry_reason_ = failed;
    }
    if (failed != Reason::None && why == Reason::None) why = failed;
  }
  for (const auto& p : pinholes_) next = std::min(next, p.renew_at);
  bool all_open = why == Reason::None && pinholes_.size() == wanted_.size();
  publish(all_open ? Ipv6State::Opened : Ipv6State::NotConfirmed, all_open ? Reason::None : why, addresses,
          all_open ? source : "");
  return next;
}

void PinholeEngine::release_all() {
  if (pinholes_.empty()) return;
  for (const auto& p : pinholes_) close(p);
  pinholes_.clear();
  publish(Ipv6State::Searching, Reason::Searching, status_.addresses, "");
}

void PinholeEngine::publish(Ipv6State state, Reason reason, const std::vector<std::string>& addresses,
                            const std::string& opened) {
  status_.state = state;
  status_.reason = reason;
  status_.addresses = addresses;
  if (!opened.empty()) {
    // The opened address goes first, whether stable or temporary.
    std::erase(status_.addresses, opened);
    status_.addresses.insert(status_.addresses.begin(), opened);
  }
  status_.address = status_.addresses.empty() ? std::string() : status_.addresses.front();
}

}  // namespace tarvik::portmap
