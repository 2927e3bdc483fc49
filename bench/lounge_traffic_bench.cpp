// SPDX-License-Identifier: GPL-3.0-or-later
// What the host of a full lounge sends, per message and per second.
//
// First 50 players play for a while on an in-memory bus: the real games
// behind the real receive side, each played as the soak's players play
// (bot_play.h) but at about a human pace, all choices from the seed. Every
// record they send is kept with its sender. Then those records go, one at a
// time and in order, through real sessions on loopback: the host (player 0)
// in a process of its own, the 49 members in this one, TLS on every link.
// Around each message the kernel's count of the bytes sent on the host's
// connections is read (TLS records and all, as they go on the wire), and so
// each kind of message gets its cost. Before the measured messages every
// player sends its first record, as it does when it joins.
//
// Prints, per kind of message (chat, Reversi moves, Bingo balls, Old Maid
// turns, the rest): how many, the host's bytes per message and per member
// that gets it; the host's upload per second at the pace played. Then the
// same messages go once more without the kernel asked in between, for the
// host's processor time per message and the time from a send to the last
// delivery.
//
// Usage: lounge_traffic_bench [--seconds S] [--seed K]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

#include "loopback_lounge.h"
#include "lounge_play.h"
#include "session/peer_session.h"
#include "socket_bytes.h"
#include "support/ports.h"

using namespace tarvik;
using namespace tarvik::bench;
using Clock = std::chrono::steady_clock;

namespace {

using net::PeerSession;

long long cpu_us() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// The host's process. Commands on `ask`: 'S' and a record (it sends it as
// its own), 'C' (it answers its processor time in microseconds).
[[noreturn]] void run_host(const net::SessionSettings& settings, int answer_fd, int ask_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto host = opened(settings);
  std::uint32_t id = 0;
  if (host->open(lounge_desc(settings.port), net::OpenMode::Create, "bench") != net::DP_OK) _exit(1);
  PeerSession* s = host.get();
  if (host->create_player(id, [s] {
        std::uint32_t from = 0;
        std::vector<std::uint8_t> data;
        while (s->receive(from, data) == net::DP_OK) {
        }
      }) != net::DP_OK)
    _exit(1);
  const long long ready = 0;
  (void)!::write(answer_fd, &ready, sizeof ready);
  for (char c; ::read(ask_fd, &c, 1) == 1;) {
    if (c == 'S') {
      StatePacket p;
      if (::read(ask_fd, &p, sizeof p) != sizeof p) _exit(1);
      while (host->send(id, net::DPID_ALLPLAYERS, net::DPSEND_GUARANTEED, &p, sizeof p) == net::DPERR_BUSY)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      const long long us = cpu_us();
      (void)!::write(answer_fd, &us, sizeof us);
    }
  }
  _exit(0);
}

struct KindFigures {
  std::uint64_t messages = 0;
  std::uint64_t copies = 0;  // one per member that gets it
  std::uint64_t bytes = 0;
  std::uint64_t segments = 0;
};

}  // namespace

int main(int argc, char** argv) {
  long long seconds = 600;
  std::uint64_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atoll(argv[i + 1]);
    else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
  }

  std::vector<StatePacket> first_records;
  std::vector<SentRecord> trace;
  {
    BusLounge lounge(seed);
    first_records = lounge.records();
    trace = lounge.play(seconds);
  }
  if (trace.empty()) {
    std::fprintf(stderr, "nobody said anything\n");
    return 1;
  }

  net::SessionSettings settings;
  settings.port = testing::free_port();
  settings.broadcast = "127.255.255.255";
  settings.key_cost_log2 = 10;  // the key's cost is not what is measured here
  int answer[2], ask[2];
  if (::pipe(answer) != 0 || ::pipe(ask) != 0) return 1;
  const pid_t host_pid = fork();  // before any thread exists in this process
  if (host_pid == 0) run_host(settings, answer[1], ask[0]);
  long long word = 0;
  auto read_answer = [&] { return ::read(answer[0], &word, sizeof word) == sizeof word; };
  if (!read_answer()) {
    std::fprintf(stderr, "the host did not open its session\n");
    return 1;
  }

  DeliveryTally tally;
  std::vector<std::unique_ptr<PeerSession>> members;
  std::vector<std::uint32_t> ids(kPlayers - 1);
  for (int i = 0; i < kPlayers - 1; ++i) {
    members.push_back(opened(settings));
    PeerSession* s = members.back().get();
    if (s->open(lounge_desc(settings.port), net::OpenMode::Join, "bench") != net::DP_OK ||
        s->create_player(ids[static_cast<std::size_t>(i)], DeliveryTally::drain_into(s, tally)) != net::DP_OK) {
      std::fprintf(stderr, "member %d could not join\n", i);
      return 1;
    }
  }

  std::uint64_t expected = 0;
  // The members that get a message of `player`: all but the sender.
  auto copies_of = [](int player) { return player == 0 ? kPlayers - 1 : kPlayers - 2; };
  auto send_as = [&](int player, const StatePacket& p) {
    expected += static_cast<std::uint64_t>(copies_of(player));
    if (player == 0) {
      const char c = 'S';
      (void)!::write(ask[1], &c, 1);
      (void)!::write(ask[1], &p, sizeof p);
      return;
    }
    PeerSession& s = *members[static_cast<std::size_t>(player - 1)];
    while (s.send(ids[static_cast<std::size_t>(player - 1)], net::DPID_ALLPLAYERS, net::DPSEND_GUARANTEED, &p,
                  sizeof p) == net::DPERR_BUSY)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto host_cpu_us = [&] {
    const char c = 'C';
    (void)!::write(ask[1], &c, 1);
    return read_answer() ? word : -1;
  };

  // Every player's first record, as when it joins.
  for (int p = 0; p < kPlayers; ++p) {
    StatePacket announce = first_records[static_cast<std::size_t>(p)];
    announce.type = MSG_ANNOUNCE;
    send_as(p, announce);
  }
  if (!tally.wait_for(expected)) {
    std::fprintf(stderr, "the first records did not reach every member\n");
    return 1;
  }

  // The heartbeats alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto idle0 = bench::bytes_sent_from_port(settings.port);
  const auto idle_t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  auto idle1 = bench::bytes_sent_from_port(settings.port);
  if (!idle0 || !idle1) {
    std::fprintf(stderr, "the kernel does not say what the sockets sent\n");
    return 1;
  }
  const double heartbeat_per_s =
      static_cast<double>(idle1->sent - idle0->sent) / std::chrono::duration<double>(Clock::now() - idle_t0).count();

  // The bytes, message by message.
  std::array<KindFigures, static_cast<std::size_t>(Kind::Count)> kinds{};
  for (const auto& m : trace) {
    const auto before = bench::bytes_sent_from_port(settings.port);
    send_as(m.player, m.packet);
    if (!tally.wait_for(expected)) {
      std::fprintf(stderr, "a message did not reach every member\n");
      return 1;
    }
    const auto after = bench::bytes_sent_from_port(settings.port);
    auto& k = kinds[static_cast<std::size_t>(kind_of(m.packet))];
    ++k.messages;
    k.copies += static_cast<std::uint64_t>(copies_of(m.player));
    k.bytes += after->sent - before->sent;
    k.segments += after->segments - before->segments;
  }

  // The same messages again, without asking the kernel in between: the
  // host's processor time, and the time to the last delivery.
  std::vector<double> micros;
  micros.reserve(trace.size());
  const long long cpu0 = host_cpu_us();
  for (const auto& m : trace) {
    const auto t0 = Clock::now();
    send_as(m.player, m.packet);
    const auto last = tally.wait_for(expected);
    if (!last) {
      std::fprintf(stderr, "a message did not reach every member\n");
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(*last - t0).count());
  }
  const long long cpu1 = host_cpu_us();

  std::sort(micros.begin(), micros.end());
  auto pct = [&](double p) { return micros[static_cast<std::size_t>(p * static_cast<double>(micros.size() - 1))]; };
  KindFigures all;
  for (const auto& k : kinds) {
    all.messages += k.messages;
    all.copies += k.copies;
    all.bytes += k.bytes;
    all.segments += k.segments;
  }
  std::printf("lounge of %d (the host and %d members on loopback, TLS 1.3 on every link), seed %llu\n", kPlayers,
              kPlayers - 1, static_cast<unsigned long long>(seed));
  std::printf("%zu messages in %lld s of play (%.1f a second), each sent alone and counted on the host's sockets\n",
              trace.size(), seconds, static_cast<double>(trace.size()) / static_cast<double>(seconds));
  std::printf("%-14s %9s %16s %17s %13s\n", "kind", "messages", "host bytes/msg", "bytes/member", "segments/msg");
  auto row = [](const char* name, const KindFigures& k) {
    if (k.messages == 0) return;
    const double n = static_cast<double>(k.messages);
    std::printf("%-14s %9llu %16.0f %17.1f %13.1f\n", name, static_cast<unsigned long long>(k.messages),
                static_cast<double>(k.bytes) / n, static_cast<double>(k.bytes) / static_cast<double>(k.copies),
                static_cast<double>(k.segments) / n);
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) row(kKindNames[i], kinds[i]);
  row("all", all);
  std::printf("host upload at that pace: %.0f bytes/s for the messages + %.0f bytes/s of heartbeats\n",
              static_cast<double>(all.bytes) / static_cast<double>(seconds), heartbeat_per_s);
  std::printf("host processor time: %.1f us per message (TLS, relaying and all)\n",
              static_cast<double>(cpu1 - cpu0) / static_cast<double>(trace.size()));
  std::printf("send to the last delivery: p50 %.0f us, p99 %.0f us, max %.0f us\n", pct(0.5), pct(0.99),
              micros.back());

  for (auto& m : members) m->close();
  ::close(ask[1]);
  ::kill(host_pid, SIGKILL);
  ::waitpid(host_pid, nullptr, 0);
  return 0;
}
