// SPDX-License-Identifier: GPL-3.0-or-later
// A lounge of ten on loopback, all in this process: nine say a 2244-byte
// line every 100 ms (noise, so that it costs its whole size coded), the
// tenth listens. Prints how long the lines take to
// reach the other talkers (p50, p99, max), first with the tenth taking what
// comes, then with the tenth behind a relay that passes it 16 KiB every 4 s
// (a member that reads just enough never to keep a write waiting long):
// while it is there and after it is cut off, when that was and what it was
// told, and whether the host ever put off reading.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "loopback_lounge.h"
#include "session/link_relay.h"
#include "session/peer_session.h"
#include "support/ports.h"

using namespace tarvik::net;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTalkers = 9;
constexpr std::size_t kLineSize = 2244;
constexpr auto kEvery = std::chrono::milliseconds(100);
constexpr auto kRun = std::chrono::seconds(30);

// When each line reached another talker, by when it was said.
struct Arrivals {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, std::int64_t>> said_and_took;  // ns since the start, ns

  void add(std::int64_t said, std::int64_t took) {
    std::lock_guard lock(mutex);
    said_and_took.emplace_back(said, took);
  }
};

std::int64_t ns_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

struct Player {
  std::unique_ptr<PeerSession> session;
  std::uint32_t id = 0;
  std::atomic<std::int64_t> lost_at{-1};  // ns since the start
};

bool open(Player& p, const SessionSettings& settings, const std::string& host, bool create,
          std::function<void()> notify) {
  p.session = tarvik::bench::opened(settings);
  SessionDesc d = tarvik::bench::lounge_desc(0);
  d.host_address = host;
  if (p.session->open(d, create ? OpenMode::Create : OpenMode::Join) != DP_OK) return false;
  return p.session->create_player(p.id, std::move(notify)) == DP_OK;
}

struct Figures {
  double p50_us = 0, p99_us = 0, max_us = 0;
  std::size_t lines = 0;
};

Figures figures_of(std::vector<std::int64_t> took) {
  Figures f;
  f.lines = took.size();
  if (took.empty()) return f;
  std::sort(took.begin(), took.end());
  auto at = [&](double q) { return took[static_cast<std::size_t>(q * static_cast<double>(took.size() - 1))] / 1e3; };
  f.p50_us = at(0.5);
  f.p99_us = at(0.99);
  f.max_us = took.back() / 1e3;
  return f;
}

void print(const char* what, const Figures& f) {
  std::printf("  %s: p50 %.0f us, p99 %.0f us, max %.0f us (%zu arrivals)\n", what, f.p50_us, f.p99_us, f.max_us,
              f.lines);
}

// One run: the lounge meets, talks for kRun and ends. `slow`: the tenth
// comes through a relay that paces it.
void run(bool slow) {
  SessionSettings settings;
  settings.port = tarvik::testing::free_port();
  settings.broadcast = "127.255.255.255";
  settings.key_cost_log2 = 10;  // not what is measured
  const std::string host_address = "127.0.0.1:" + std::to_string(settings.port);
  const Clock::time_point start = Clock::now();
  Arrivals arrivals;
  std::vector<std::unique_ptr<Player>> talkers;
  for (int i = 0; i < kTalkers; ++i) talkers.push_back(std::make_unique<Player>());
  for (int i = 0; i < kTalkers; ++i) {
    Player* p = talkers[i].get();
    auto notify = [p, &arrivals, start] {
      std::uint32_t from = 0;
      std::vector<std::uint8_t> data;
      while (p->session->receive(from, data) == DP_OK) {
        if (from == DPID_SYSMSG || data.size() != kLineSize) continue;
        std::int64_t said = 0;
        std::memcpy(&said, data.data(), sizeof said);
        arrivals.add(said, ns_since(start) - said);
      }
    };
    if (!open(*p, settings, host_address, i == 0, notify)) {
      std::fprintf(stderr, "talker %d could not join\n", i);
      return;
    }
  }
  std::unique_ptr<tarvik::net::testing::LinkRelay> relay;
  std::string listener_way = host_address;
  if (slow) {
    relay = std::make_unique<tarvik::net::testing::LinkRelay>(settings.port);
    relay->set_pace(16 * 1024, std::chrono::seconds(4));
    listener_way = relay->address();
  }
  Player listener;
  Player* l = &listener;
  if (!open(listener, settings, listener_way, false, [l, start] {
        std::uint32_t from = 0;
        std::vector<std::uint8_t> data;
        while (l->session->receive(from, data) == DP_OK) {
          std::uint32_t kind = 0;
          if (from == DPID_SYSMSG && data.size() == 12) std::memcpy(&kind, data.data(), 4);
          if (kind == DPSYS_SESSIONLOST) l->lost_at = ns_since(start);
        }
      })) {
    std::fprintf(stderr, "the listener could not join\n");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // everybody knows everybody

  const std::int64_t talk_from = ns_since(start);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kTalkers; ++i)
    threads.emplace_back([&, i] {
      // Noise unlike the line before: a line costs its whole size coded.
      std::mt19937 noise(static_cast<std::uint32_t>(i));
      std::vector<std::uint8_t> line(kLineSize);
      auto next = Clock::now();
      while (!stop) {
        for (auto& b : line) b = static_cast<std::uint8_t>(noise());
        const std::int64_t said = ns_since(start);
        std::memcpy(line.data(), &said, sizeof said);
        Player& p = *talkers[i];
        if (p.session->send(p.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, line.data(), line.size()) != DP_OK)
          std::fprintf(stderr, "talker %d was refused a send\n", i);
        next += kEvery;
        std::this_thread::sleep_until(next);
      }
    });
  std::this_thread::sleep_for(kRun);
  stop = true;
  for (auto& t : threads) t.join();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the last lines arrive

  const std::int64_t lost_at = listener.lost_at;
  std::vector<std::int64_t> while_there, after;
  {
    std::lock_guard lock(arrivals.mutex);
    for (auto [said, took] : arrivals.said_and_took)
      (lost_at < 0 || said < lost_at ? while_there : after).push_back(took);
  }
  const PeerSession::Stats stats = talkers[0]->session->stats();
  if (!slow) {
    std::printf("the tenth takes what comes:\n");
    print("line to each other talker", figures_of(while_there));
  } else {
    std::printf("the tenth takes 16 KiB every 4 s:\n");
    print("line to each other talker, while it is there", figures_of(while_there));
    print("line to each other talker, after it was cut off", figures_of(after));
    if (lost_at < 0)
      std::printf("  the tenth was not cut off\n");
    else
      std::printf("  cut off %.1f s after the talk began; told: %s\n", (lost_at - talk_from) / 1e9,
                  listener.session->lost_reason() == LostReason::TooSlow ? "too slow" : "disconnected");
  }
  std::printf("  host reads put off: %llu\n", static_cast<unsigned long long>(stats.reads_held));
  listener.session->close();
  for (auto& t : talkers) t->session->close();
}

}  // namespace

int main() {
  std::printf("a lounge of ten on loopback: %d talkers, a %zu-byte line every %lld ms each, for %lld s; the tenth listens\n",
              kTalkers, kLineSize, static_cast<long long>(kEvery.count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kRun).count()));
  run(false);
  run(true);
  return 0;
}
