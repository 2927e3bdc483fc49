// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Players in one process, each the program's core (the lounge and the games,
// wired as the window wires them) with a scripted window on its own real
// session over loopback: a fixture for tests of anything that travels
// between clients. Notifications are picked up on the test's thread by
// settle(), as each window's event loop would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "games/games.h"
#include "record/context.h"
#include "lounge/lounge.h"
#include "record/sjis.h"
#include "support/fake_window.h"
#include "support/ports.h"

namespace tarvik::testing {

using namespace std::chrono_literals;

inline net::SessionSettings quick_settings(std::uint16_t port) {
  net::SessionSettings s;
  s.port = port;
  s.broadcast = "127.255.255.255";
  s.search_wait = 300ms;
  s.keepalive_timeout = 1500ms;
  s.heartbeat_interval = 200ms;
  s.migration_connect_timeout = 1000ms;
  s.migration_grace = 3000ms;
  s.key_cost_log2 = 10;  // the key derivation at its cheapest: these tests make many keys
  return s;
}

// One player: a window stand-in, the shared context and its lounge. Its
// session's notifications are picked up by pump(), on the test's thread, as
// the window's event loop would.
struct LoungeClient {
  LoungeClient(const char8_t* name, net::SessionSettings settings) : lounge(ctx, std::move(settings)) {
    ctx.own_name = sjis::from_utf8(reinterpret_cast<const char*>(name));
    games.name_waiting_room();
    win.on_send = [this](const StatePacket& p) { return lounge.send(p); };
  }
  ~LoungeClient() { lounge.close(); }

  void pump() {
    if (signals.exchange(0) > 0) lounge.inbox().notify();
    win.run_frames(ctx.timeline);
  }
  // new_session_object and the search, the prompt answered with `address`.
  Lounge::SearchResult search(std::optional<std::string> address) {
    EXPECT_EQ(lounge.new_session_object(), 0);
    lounge.set_address_prompt([address] { return address; });
    return lounge.search(0);
  }
  int enter() {
    return lounge.open_lobby(ctx.own_name, [this] { signals.fetch_add(1); });
  }
  // The entry of another player in this one's table, if any.
  const PlayerEntry* knows(const LoungeClient& other) const { return lounge.players().find(other.ctx.own_dpid); }

  FakeWindow win;
  Context ctx{win};
  Lounge lounge;
  Games games{ctx, lounge.receiver()};
  std::atomic<int> signals{0};
};

class LoopbackLounge : public ::testing::Test {
 protected:
  LoungeClient& add(const char8_t* name) {
    clients.push_back(std::make_unique<LoungeClient>(name, quick_settings(port)));
    return *clients.back();
  }
  LoungeClient& host(const char8_t* name) {
    LoungeClient& c = add(name);
    const Lounge::SearchResult r = c.search(std::string());
    EXPECT_EQ(r.end_code, 0);
    EXPECT_EQ(c.lounge.create_session(), 0);
    EXPECT_EQ(c.enter(), 0);
    return c;
  }
  LoungeClient& join(const char8_t* name, std::string address) {
    LoungeClient& c = add(name);
    const Lounge::SearchResult r = c.search(address);
    EXPECT_TRUE(r.searched);
    EXPECT_EQ(c.lounge.sessions().size(), 1u);
    EXPECT_EQ(c.lounge.join_session(0), 0);
    EXPECT_EQ(c.enter(), 0);
    return c;
  }
  std::string loopback() const { return "127.0.0.1:" + std::to_string(port); }

  // Pumps every client until the condition holds; false after the time-out.
  bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = 8000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (auto& c : clients) c->pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  // Pumps for a while, so that whatever is on its way has arrived.
  void quiet(std::chrono::milliseconds t = 300ms) {
    settle([] { return false; }, t);
  }

  std::uint16_t port = free_port();
  std::vector<std::unique_ptr<LoungeClient>> clients;
};

}  // namespace tarvik::testing
