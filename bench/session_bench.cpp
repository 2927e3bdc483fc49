// SPDX-License-Identifier: GPL-3.0-or-later
// 50 session members on loopback, all in this process, every link TLS keyed
// by a password (the key made at the default cost). Prints:
//  - the time a join takes, key derivation included, and the same join while
//    the host takes 300 connections of garbage and holds 200 silent ones;
//  - the time from one member's send to the last of the 49 deliveries
//    (p50, p99, max), one 2244-byte message at a time;
//  - broadcasts per second of 2244-byte messages sent back to back;
//  - socket writes the host begins per broadcast it relays.
// With --through-relay every member keeps an allocation on coturn on
// loopback (time-limited credentials from its shared secret) and joins at
// the host's relayed address, so every link goes through the relay; the
// join under garbage is left out then (the garbage goes to the host's own
// port).
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "loopback_lounge.h"
#include "relay/relay_setting.h"
#include "session/peer_session.h"
#include "support/coturn.h"
#include "support/ports.h"

using namespace tarvik::net;
using tarvik::bench::DeliveryTally;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMembers = 50;
constexpr std::size_t kMessageSize = 2244;

struct Member {
  std::unique_ptr<PeerSession> session;
  std::uint32_t id = 0;
};

void connect_garbage(std::uint16_t port, std::vector<int>& held, bool hold) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return;
  }
  if (hold) {
    held.push_back(fd);
    return;
  }
  const char junk[] = "\x16\x03\x01\xff\xffGET / HTTP/1.1\r\n\r\n";
  (void)!::send(fd, junk, sizeof junk, MSG_NOSIGNAL);
  ::close(fd);
}

// One join of a member with the password, key derivation included.
double timed_join(const SessionSettings& settings, const std::optional<tarvik::relay::RelaySetting>& relay,
                  const std::string& address, const char* password) {
  PeerSession s(settings);
  s.set_relay(relay);
  std::vector<Provider> providers;
  s.enum_connections(providers);
  s.initialize_connection(providers[0]);
  SessionDesc d;
  d.application = kTarvikApplication;
  d.host_address = address;
  auto t0 = Clock::now();
  std::int32_t r = s.open(d, OpenMode::Join, password);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  s.close();
  return r == DP_OK ? ms : -1;
}

// The host's relayed address as "127.0.0.1:PORT", once its allocation is there.
std::optional<std::string> relayed_address(const PeerSession& host) {
  for (int i = 0; i < 100; ++i) {
    const auto status = host.relay_status();
    if (status && status->relayed)
      return status->relayed->address().to_string() + ":" + std::to_string(status->relayed->port());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const bool through_relay = argc > 1 && std::string_view(argv[1]) == "--through-relay";
  std::optional<tarvik::testing::Coturn> relay_server;
  std::optional<tarvik::relay::RelaySetting> relay;
  if (through_relay) {
    if (!tarvik::testing::Coturn::available()) {
      std::fprintf(stderr, "coturn's turnserver is not installed\n");
      return 1;
    }
    relay_server.emplace(std::vector<std::string>{"--use-auth-secret", "--static-auth-secret", "bench-secret"});
    relay.emplace();
    relay->host = "127.0.0.1";
    relay->port = relay_server->port();
    relay->secret = "bench-secret";
  }
  SessionSettings settings;
  settings.port = tarvik::testing::free_port();
  settings.broadcast = "127.255.255.255";
  const char* password = "bench password";
  DeliveryTally tally;
  std::vector<Member> members(kMembers);

  double join_ms = 0;
  double hostile_join_ms = 0;
  SessionDesc desc = tarvik::bench::lounge_desc(settings.port);
  for (int i = 0; i < kMembers; ++i) {
    if (i == 1) {
      // Joins timed while there is room: a newcomer that then leaves.
      join_ms = timed_join(settings, relay, desc.host_address, password);
    }
    if (i == 1 && !through_relay) {
      std::vector<int> held;
      for (int n = 0; n < 300; ++n) connect_garbage(settings.port, held, false);
      for (int n = 0; n < 200; ++n) connect_garbage(settings.port, held, true);
      hostile_join_ms = timed_join(settings, relay, desc.host_address, password);
      for (int fd : held) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    auto& m = members[i];
    m.session = tarvik::bench::opened(settings);
    m.session->set_relay(relay);
    if (m.session->open(desc, i == 0 ? OpenMode::Create : OpenMode::Join, password) != DP_OK) {
      std::fprintf(stderr, "member %d could not open the session\n", i);
      return 1;
    }
    if (i == 0 && through_relay) {
      const std::optional<std::string> relayed = relayed_address(*m.session);
      if (!relayed) {
        std::fprintf(stderr, "the host has no relayed address:\n%s", relay_server->log().c_str());
        return 1;
      }
      desc.host_address = *relayed;
    }
    // Drains at once and counts player messages only.
    if (m.session->create_player(m.id, DeliveryTally::drain_into(m.session.get(), tally)) != DP_OK) {
      std::fprintf(stderr, "member %d could not create its player\n", i);
      return 1;
    }
  }

  PeerSession& host = *members[0].session;
  Member& sender = members[1];  // a member: its messages take two hops
  std::vector<std::uint8_t> payload(kMessageSize, 0x5A);
  const std::uint64_t receivers = kMembers - 1;

  // Latency, one message at a time.
  constexpr int kRounds = 2000;
  std::vector<double> micros;
  micros.reserve(kRounds);
  std::uint64_t expected = 0;
  auto writes_before = host.stats();
  for (int r = 0; r < kRounds; ++r) {
    expected += receivers;
    auto t0 = Clock::now();
    sender.session->send(sender.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, payload.data(), payload.size());
    auto last = tally.wait_for(expected);
    if (!last) {
      std::fprintf(stderr, "a message did not reach every member\n");
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(*last - t0).count());
  }
  auto writes_after = host.stats();
  std::sort(micros.begin(), micros.end());
  auto pct = [&](double p) { return micros[static_cast<std::size_t>(p * (micros.size() - 1))]; };

  // Throughput, back to back.
  constexpr int kBurst = 5000;
  auto t0 = Clock::now();
  for (int r = 0; r < kBurst; ++r)
    // Busy: the network has not taken the last megabyte yet.
    while (sender.session->send(sender.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, payload.data(), payload.size()) ==
           DPERR_BUSY)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  expected += receivers * kBurst;
  auto last = tally.wait_for(expected);
  if (!last) {
    std::fprintf(stderr, "the burst did not reach every member\n");
    return 1;
  }
  double seconds = std::chrono::duration<double>(*last - t0).count();

  double relayed = static_cast<double>(writes_after.frames_relayed - writes_before.frames_relayed);
  double writes = static_cast<double>(writes_after.writes_started - writes_before.writes_started);
  std::printf("members: %d, message: %zu bytes, sender: a member (relayed by the host), TLS 1.3 on every link\n",
              kMembers, kMessageSize);
  std::printf("links: %s\n", through_relay ? "through coturn on loopback (every member at the host's relayed address)"
                                           : "direct on loopback");
  std::printf("join with key derivation (scrypt N=2^%d): %.0f ms", settings.key_cost_log2, join_ms);
  if (through_relay)
    std::printf("\n");
  else
    std::printf("; under 300 garbage + 200 held connections: %.0f ms\n", hostile_join_ms);
  std::printf("send to last of %llu deliveries: p50 %.0f us, p99 %.0f us, max %.0f us (%d rounds)\n",
              static_cast<unsigned long long>(receivers), pct(0.5), pct(0.99), micros.back(), kRounds);
  std::printf("broadcasts per second: %.0f (%d back to back, %.1f MB/s delivered)\n", kBurst / seconds, kBurst,
              kBurst * receivers * kMessageSize / seconds / 1e6);
  std::printf("host writes per relayed broadcast: %.2f (of at most %llu)\n", relayed > 0 ? writes / relayed : 0.0,
              static_cast<unsigned long long>(receivers));

  for (auto& m : members) m.session->close();
  return 0;
}
