// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the session benchmarks share: a lounge's description on loopback, a
// session ready to open, and a count of the player messages delivered.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/peer_session.h"

namespace tarvik::bench {

inline net::SessionDesc lounge_desc(std::uint16_t port) {
  net::SessionDesc d;
  d.application = net::kTarvikApplication;
  d.max_players = net::kMaxPlayers;
  d.flags = net::DPSESSION_MIGRATEHOST | net::DPSESSION_KEEPALIVE;
  d.host_address = "127.0.0.1:" + std::to_string(port);
  return d;
}

inline std::unique_ptr<net::PeerSession> opened(const net::SessionSettings& s) {
  auto session = std::make_unique<net::PeerSession>(s);
  std::vector<net::Provider> providers;
  session->enum_connections(providers);
  session->initialize_connection(providers[0]);
  return session;
}

// Counts player messages as they arrive, on the sessions' own threads. The
// waiting thread is woken only when the total it waits for is reached, so
// that measuring does not cost the members a wake-up per message.
class DeliveryTally {
 public:
  using Clock = std::chrono::steady_clock;

  void add(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    delivered_ += n;
    last_ = Clock::now();
    if (delivered_ >= target_) cv_.notify_one();
  }
  // When the total-th message arrived; nullopt when not all came in time.
  std::optional<Clock::time_point> wait_for(std::uint64_t total,
                                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    target_ = total;
    if (!cv_.wait_for(lock, limit, [&] { return delivered_ >= total; })) return std::nullopt;
    return last_;
  }

  // The notification to give a member's create_player: it takes everything
  // waiting and counts what came from players.
  static std::function<void()> drain_into(net::PeerSession* s, DeliveryTally& tally) {
    return [s, &tally] {
      std::uint32_t from = 0;
      std::vector<std::uint8_t> data;
      std::uint64_t n = 0;
      while (s->receive(from, data) == net::DP_OK)
        if (from != net::DPID_SYSMSG) ++n;
      if (n) tally.add(n);
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t delivered_ = 0;
  std::uint64_t target_ = 0;
  Clock::time_point last_;
};

}  // namespace tarvik::bench
