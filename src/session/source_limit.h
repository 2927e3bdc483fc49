// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each source of connections or datagrams did of late, up to a limit:
// the password guesses a listener let through, the searches a host answered.
#include <asio.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "wire/tunables.h"

namespace tarvik::net {

// A source as the limits count it: an IPv4 address alone, an IPv6 address
// by its /64 (a home is given a /64 and may use every address in it).
inline asio::ip::address source_group(const asio::ip::address& a) {
  if (!a.is_v6()) return a;
  const asio::ip::address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  asio::ip::address_v6::bytes_type b = v6.to_bytes();
  std::fill(b.begin() + 8, b.end(), 0);
  return asio::ip::address_v6(b);
}

// Counts, per source, what happened within the last `window`, up to `limit`.
// At most kMaxTrackedAddresses sources are remembered: when a new one finds
// the table full, the stale go first, then those counted least recently.
class SourceLimit {
 public:
  using Clock = std::chrono::steady_clock;

  SourceLimit(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Counts one more for `source` (give it by source_group) unless it has
  // reached the limit: nullopt then. The id takes the count back.
  std::optional<std::uint64_t> take(const asio::ip::address& source, Clock::time_point now) {
    auto it = counted_.find(source);
    if (it == counted_.end()) {
      if (counted_.size() >= kMaxTrackedAddresses) prune(now);
      it = counted_.emplace(source, std::deque<Entry>{}).first;
    }
    forget_old(it->second, now);
    if (it->second.size() >= limit_) return std::nullopt;
    it->second.push_back({now, next_id_, false});
    return next_id_++;
  }

  // Whether `source` has reached the limit, counting nothing.
  bool reached(const asio::ip::address& source, Clock::time_point now) {
    auto it = counted_.find(source);
    if (it == counted_.end()) return false;
    forget_old(it->second, now);
    return it->second.size() >= limit_;
  }

  // Takes back what take() counted under `id`.
  void give_back(const asio::ip::address& source, std::uint64_t id) {
    auto it = counted_.find(source);
    if (it == counted_.end()) return;
    auto& entries = it->second;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
    if (entries.empty()) counted_.erase(it);
  }

  // What take() counted under `id` has happened for good (a password guess
  // that failed): it stays counted until it ages out, and is no longer pending.
  void confirm(const asio::ip::address& source, std::uint64_t id) {
    auto it = counted_.find(source);
    if (it == counted_.end()) return;
    for (auto& e : it->second)
      if (e.id == id) e.confirmed = true;
  }

  // How many of `source`'s counts may still be given back: taken, neither
  // given back nor confirmed. At the limit with some pending, the source is
  // merely busy; with none, it has used up what the window allows.
  std::size_t pending(const asio::ip::address& source) const {
    auto it = counted_.find(source);
    if (it == counted_.end()) return 0;
    return static_cast<std::size_t>(
        std::count_if(it->second.begin(), it->second.end(), [](const Entry& e) { return !e.confirmed; }));
  }

  void clear() { counted_.clear(); }

 private:
  struct Entry {
    Clock::time_point at;
    std::uint64_t id;
    bool confirmed = false;
  };

  void forget_old(std::deque<Entry>& entries, Clock::time_point now) const {
    while (!entries.empty() && now - entries.front().at >= window_) entries.pop_front();
  }

  void prune(Clock::time_point now) {
    for (auto it = counted_.begin(); it != counted_.end();) {
      forget_old(it->second, now);
      it = it->second.empty() ? counted_.erase(it) : std::next(it);
    }
    while (counted_.size() >= kMaxTrackedAddresses) {
      auto least_recent = std::min_element(counted_.begin(), counted_.end(), [](const auto& a, const auto& b) {
        return a.second.back().at < b.second.back().at;
      });
      counted_.erase(least_recent);
    }
  }

  std::size_t limit_;
  Clock::duration window_;
  std::map<asio::ip::address, std::deque<Entry>> counted_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tarvik::net
