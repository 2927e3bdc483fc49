// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host's count of failed handshakes per source address: past
// kMaxFailedHandshakes within kFailedHandshakeWindow, that address is turned
// away before the key check, so that guessing a password stays slow and
// cannot make the host spend its time on key exchanges.
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <map>

#include "wire/tunables.h"

namespace tarvik::net {

class FailedHandshakes {
 public:
  using Clock = std::chrono::steady_clock;

  bool blocked(const asio::ip::address& from, Clock::time_point now) {
    auto it = failures_.find(from);
    if (it == failures_.end()) return false;
    forget_old(it->second, now);
    if (it->second.empty()) {
      failures_.erase(it);
      return false;
    }
    return it->second.size() >= kMaxFailedHandshakes;
  }

  void note(const asio::ip::address& from, Clock::time_point now) {
    if (failures_.size() >= kMaxTrackedAddresses && !failures_.count(from)) prune(now);
    auto& times = failures_[from];
    forget_old(times, now);
    if (times.size() < kMaxFailedHandshakes) times.push_back(now);
  }

  void clear() { failures_.clear(); }

 private:
  static void forget_old(std::deque<Clock::time_point>& times, Clock::time_point now) {
    while (!times.empty() && now - times.front() >= kFailedHandshakeWindow) times.pop_front();
  }
  // Keeps the table bounded: the stale go first, and if that is not enough,
  // the addresses that failed least recently.
  void prune(Clock::time_point now) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      forget_old(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
    while (failures_.size() >= kMaxTrackedAddresses) {
      auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
        return a.second.back() < b.second.back();
      });
      failures_.erase(oldest);
    }
  }

  std::map<asio::ip::address, std::deque<Clock::time_point>> failures_;
};

}  // namespace tarvik::net
