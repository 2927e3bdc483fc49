// SPDX-License-Identifier: GPL-3.0-or-later
// What hosting costs in memory: a session host in a process of its own, and
// 45 members (in this process) on loopback over TLS, as in a full lounge.
// Prints the host's resident memory alone, with the members joined, and
// after it has relayed lounge-sized messages long enough to fill the logs it
// keeps for taking broken links up again; and that growth per member; and
// the heap the host's allocator has in use at each point.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <arpa/inet.h>
#include <vector>

#include "heap_use.h"
#include "loopback_lounge.h"
#include "session/peer_session.h"
#include "support/ports.h"


using namespace tarvik::net;
using namespace tarvik::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMembers = 45;
constexpr std::size_t kMessageSize = 2244;
// Lounge traffic, a little above what 50 busy players make: 60 messages a
// second for 25 seconds, longer than a link's log keeps a frame.
constexpr int kPerSecond = 60;
constexpr int kMessages = 25 * kPerSecond;

long rss_kb(pid_t pid) {
  long pages = 0, resident = 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The host's process: opens the session, takes every message, until killed.
[[noreturn]] void run_host(const SessionSettings& settings, int ready_fd, int ask_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto host = opened(settings);
  std::uint32_t id = 0;
  if (host->open(lounge_desc(settings.port), OpenMode::Create, "bench") != DP_OK) _exit(1);
  PeerSession* s = host.get();
  if (host->create_player(id, [s] {
        std::uint32_t from = 0;
        std::vector<std::uint8_t> data;
        while (s->receive(from, data) == DP_OK) {
        }
      }) != DP_OK)
    _exit(1);
  const char ok = 1;
  (void)!::write(ready_fd, &ok, 1);
  // Asked through the pipe: the heap in use (what the allocator holds for
  // live blocks, free pages aside).
  for (char c; ::read(ask_fd, &c, 1) == 1;) {
    const long kb = static_cast<long>(tarvik::bench::heap_in_use() / 1024);
    (void)!::write(ready_fd, &kb, sizeof kb);
  }
  _exit(0);
}

}  // namespace

// --together: the members join all at once, as they come back to a new host.
int main(int argc, char** argv) {
  const bool together = argc > 1 && std::string(argv[1]) == "--together";
  SessionSettings settings;
  settings.port = tarvik::testing::free_port();
  settings.broadcast = "127.255.255.255";
  settings.key_cost_log2 = 10;  // the key's cost is not what is measured here

  int pipe_fds[2], ask_fds[2];
  if (::pipe(pipe_fds) != 0 || ::pipe(ask_fds) != 0) return 1;
  const pid_t host_pid = fork();  // before any thread exists in this process
  if (host_pid == 0) run_host(settings, pipe_fds[1], ask_fds[0]);
  auto heap_kb = [&] {
    const char c = 1;
    long kb = -1;
    if (::write(ask_fds[1], &c, 1) != 1 || ::read(pipe_fds[0], &kb, sizeof kb) != sizeof kb) return -1L;
    return kb;
  };
  char ok = 0;
  if (::read(pipe_fds[0], &ok, 1) != 1) {
    std::fprintf(stderr, "the host did not open its session\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long alone = rss_kb(host_pid);
  const long heap_alone = heap_kb();

  DeliveryTally tally;
  std::vector<std::unique_ptr<PeerSession>> members;
  std::vector<std::uint32_t> ids(kMembers);
  for (int i = 0; i < kMembers; ++i) members.push_back(opened(settings));
  std::atomic<int> failed{0};
  auto join = [&](int i) {
    PeerSession* s = members[static_cast<std::size_t>(i)].get();
    if (s->open(lounge_desc(settings.port), OpenMode::Join, "bench") != DP_OK ||
        s->create_player(ids[static_cast<std::size_t>(i)], DeliveryTally::drain_into(s, tally)) != DP_OK)
      ++failed;
  };
  if (together) {
    // As after a host change: everybody comes at once.
    std::vector<std::thread> joins;
    for (int i = 0; i < kMembers; ++i) joins.emplace_back(join, i);
    for (auto& t : joins) t.join();
  } else {
    for (int i = 0; i < kMembers; ++i) join(i);
  }
  if (failed > 0) {
    std::fprintf(stderr, "%d members could not join\n", failed.load());
    kill(host_pid, SIGKILL);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long joined = rss_kb(host_pid);
  const long heap_joined = heap_kb();

  // Each member in turn, in rounds that every member takes before the next.
  std::vector<std::uint8_t> payload(kMessageSize, 0x5A);
  const std::uint64_t receivers = kMembers - 1;  // and the host, not counted
  std::uint64_t expected = 0;
  long peak = joined;
  const auto start = Clock::now();
  for (int m = 0; m < kMessages; ++m) {
    std::this_thread::sleep_until(start + m * std::chrono::microseconds(1000000 / kPerSecond));
    const std::size_t i = static_cast<std::size_t>(m % kMembers);
    while (members[i]->send(ids[i], DPID_ALLPLAYERS, DPSEND_GUARANTEED, payload.data(), payload.size()) == DPERR_BUSY)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    expected += receivers;
    if (m % kMembers == kMembers - 1) {
      if (!tally.wait_for(expected)) {
        std::fprintf(stderr, "messages were lost\n");
        kill(host_pid, SIGKILL);
        return 1;
      }
      peak = std::max(peak, rss_kb(host_pid));
    }
  }
  tally.wait_for(expected);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long relayed = rss_kb(host_pid);
  const long heap_relayed = heap_kb();
  peak = std::max(peak, relayed);

  std::printf("host RSS: alone %ld kB, %d members joined %s %ld kB (+%ld kB, %.1f kB each)\n", alone, kMembers,
              together ? "at once" : "one by one", joined,
              joined - alone, static_cast<double>(joined - alone) / kMembers);
  std::printf("host RSS after relaying %d messages of %zu bytes (%d a second): %ld kB, peak %ld kB (+%ld kB over alone, %.1f kB per member)\n",
              kMessages, kMessageSize, kPerSecond, relayed, peak, peak - alone, static_cast<double>(peak - alone) / kMembers);
  std::printf("host heap in use: alone %ld kB, joined %ld kB, after relaying %ld kB (+%ld kB over alone)\n",
              heap_alone, heap_joined, heap_relayed, heap_relayed - heap_alone);
  for (auto& m : members) m->close();
  kill(host_pid, SIGKILL);
  waitpid(host_pid, nullptr, 0);
  return 0;
}
