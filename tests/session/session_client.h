// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session client for tests: a PeerSession whose messages are drained into a
// list as the notification arrives, with bounded waits on that list.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/peer_session.h"
#include "support/ports.h"

namespace tarvik::net::testing {

// Flags that create opens each session with; join leaves the descriptor's flags at their default.
inline constexpr std::uint32_t kTestFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
inline const std::u16string kTestSessionName = u"Ｔａｒｖｉｋ♪V e r 3.0 ";

using tarvik::testing::free_port;

// The key derivation at its cheapest: the tests make many keys.
inline constexpr int kTestKeyCost = 10;

// Short keep-alive and host-change times, the broadcast aimed at loopback.
inline SessionSettings fast_settings(std::uint16_t port) {
  SessionSettings s;
  s.port = port;
  s.broadcast = "127.255.255.255";
  // The 1000 ms keep-alive timeout spans five 200 ms heartbeat intervals.
  s.keepalive_timeout = std::chrono::milliseconds(1000);
  s.heartbeat_interval = std::chrono::milliseconds(200);
  s.search_wait = std::chrono::milliseconds(300);
  s.migration_connect_timeout = std::chrono::milliseconds(1000);
  s.migration_grace = std::chrono::milliseconds(2000);
  s.join_timeout = std::chrono::milliseconds(3000);
  s.key_cost_log2 = kTestKeyCost;
  return s;
}

// One message as drained from the session: the sender id and its payload bytes.
struct Received {
  std::uint32_t from;
  std::vector<std::uint8_t> data;
  // A system message here is exactly 12 bytes from DPID_SYSMSG, with the kind in its first 4 bytes
  // in host byte order; any other sender or size gives false.
  bool is_system(std::uint32_t kind) const {
    std::uint32_t k = 0;
    if (from != DPID_SYSMSG || data.size() != 12) return false;
    std::memcpy(&k, data.data(), 4);
    return k == kind;
  }
  // Reads bytes 8 to 11 without a size check, so call it only on a message for which is_system
  // held.
  std::uint32_t system_id() const {
    std::uint32_t id = 0;
    std::memcpy(&id, data.data() + 8, 4);
    return id;
  }
  // Copies every byte, zero bytes included, so padding stays in the string.
  std::string text() const { return {data.begin(), data.end()}; }
};

class Client {
 public:
  // providers.at(0) throws std::out_of_range if enumeration finds no provider.
  explicit Client(SessionSettings settings) : session(std::move(settings)) {
    std::vector<Provider> providers;
    session.enum_connections(providers);
    session.initialize_connection(providers.at(0));
  }

  std::int32_t create(const Guid& application = kTarvikApplication, std::string_view password = {}) {
    SessionDesc d;
    d.flags = kTestFlags;
    d.application = application;
    d.max_players = kMaxPlayers;
    d.name = kTestSessionName;
    // A negative open result is returned as is and no player is made; otherwise the result is that
    // of create_player.
    std::int32_t r = session.open(d, OpenMode::Create, password);
    return r < 0 ? r : create_player();
  }

  std::int32_t join(const std::string& host_address, std::string_view password = {}) {
    SessionDesc d;
    d.application = kTarvikApplication;
    d.host_address = host_address;
    std::int32_t r = session.open(d, OpenMode::Join, password);
    return r < 0 ? r : create_player();
  }

  std::int32_t create_player() {
    // The callback only counts notifications and wakes waiters; the messages themselves are pulled
    // later by drain on the waiting thread.
    return session.create_player(id, [this] {
      std::lock_guard lock(mutex);
      ++signals;
      cv.notify_all();
    });
  }

  // Sends the text's bytes with no terminator to all players.
  std::int32_t send_text(const std::string& text) { return session.send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, text.data(), text.size()); }

  // Drains the session until pred holds over what was received, or the time is up.
  bool wait_until(const std::function<bool(const std::vector<Received>&)>& pred,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    // The deadline is fixed once, so repeated wake-ups never stretch the total wait past limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      drain();
      if (pred(received)) return true;
      std::unique_lock lock(mutex);
      // Sleeps only while no signal came since the last drain; on timeout, a final drain gives the
      // predicate one last look at anything that arrived meanwhile.
      if (!cv.wait_until(lock, deadline, [&] { return signals != seen_signals; })) {
        lock.unlock();
        drain();
        return pred(received);
      }
    }
  }

  void drain() {
    {
      std::lock_guard lock(mutex);
      // Recorded before receiving, so a notification during the loop below leaves signals ahead
      // and the next wait returns at once.
      seen_signals = signals;
    }
    std::uint32_t from = 0;
    std::vector<std::uint8_t> data;
    while (session.receive(from, data) == DP_OK) received.push_back({from, std::move(data)});
  }

  // Counts duplicates too, so a repeated system message adds to n.
  std::size_t count_system(std::uint32_t kind, std::uint32_t id) const {
    std::size_t n = 0;
    for (const auto& r : received)
      if (r.is_system(kind) && r.system_id() == id) ++n;
    return n;
  }

  std::vector<std::string> texts_from(std::uint32_t from) const {
    std::vector<std::string> out;
    for (const auto& r : received)
      if (r.from == from) out.push_back(r.text());
    return out;
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(session.port()); }

 private:
  // Before the session: its thread may signal until the session is gone.
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t signals = 0;
  std::uint64_t seen_signals = 0;

 public:
  PeerSession session;
  std::uint32_t id = 0;
  // Filled by drain and read without the mutex, so drain and the readers of received must run on
  // one thread.
  std::vector<Received> received;
};

}  // namespace tarvik::net::testing
