// SPDX-License-Identifier: GPL-3.0-or-later
// The LAN search over IPv6 on a LAN without IPv4. Each test runs in a network
// namespace of its own (gone with the test's process), with loopback's IPv4
// address taken away; the other machines are session peers in namespaces of
// their own (gone with them), each linked to this one by its interface
// "lan0", with a link-local address and nothing else.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/child_peer.h"
#include "session/session_client.h"
#include "wire/wire.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

bool sh(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

// The peer's first line that starts with `prefix`, without it; "" if none
// came in time.
std::string line_after(ChildPeer& peer, const std::string& prefix, std::size_t from) {
  const int i = peer.wait_prefix(prefix, 8000ms, from);
  return i < 0 ? "" : peer.lines()[static_cast<std::size_t>(i)].substr(prefix.size());
}

// Whether `pid` left this process's network namespace: its link must not
// be made before.
bool in_network_of_its_own(pid_t pid) {
  std::error_code ec;
  const auto own = std::filesystem::read_symlink("/proc/self/ns/net", ec);
  for (int tries = 0; tries < 200; ++tries) {
    const auto its = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec);
    if (!ec && its != own) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Everything the peer printed, for a failure's message.
std::string said(ChildPeer& peer) {
  std::string out;
  for (const auto& line : peer.lines()) out += "\n  " + line;
  return out;
}

class Ipv6OnlyLan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace of its own (needs CAP_NET_ADMIN)";
    ASSERT_TRUE(sh("ip link set lo up"));
    port = free_port();
    ASSERT_TRUE(sh("ip addr del 127.0.0.1/8 dev lo")) << "this machine has no IPv4";
  }

  // A session peer on a machine of its own whose lan0 has `address`; its
  // LAN search is not aimed at loopback.
  std::unique_ptr<ChildPeer> machine(const std::string& address) {
    auto peer = std::make_unique<ChildPeer>(
        std::vector<std::string>{"unshare", "-n", SESSION_PEER, std::to_string(port), "255.255.255.255"});
    EXPECT_TRUE(in_network_of_its_own(peer->pid()));
    const std::string inside = "nsenter -t " + std::to_string(peer->pid()) + " -n ";
    const std::string outer = "to" + std::to_string(++machines_);
    EXPECT_TRUE(sh("ip link add " + outer + " type veth peer name lan0 netns " + std::to_string(peer->pid())));
    EXPECT_TRUE(sh(inside + "ip link set lan0 addrgenmode none"));
    EXPECT_TRUE(sh(inside + "ip link set lan0 up"));
    EXPECT_TRUE(sh(inside + "ip addr add " + address + "/64 dev lan0 nodad"));
    outer_links_.push_back(outer);
    return peer;
  }

  // This machine on the link to the first machine, with these addresses.
  void link_here(const std::vector<std::string>& addresses) {
    ASSERT_FALSE(outer_links_.empty());
    // Up before its addresses: the kernel routes multicast over a link it
    // saw come up with its carrier.
    ASSERT_TRUE(sh("ip link set " + outer_links_[0] + " addrgenmode none"));
    ASSERT_TRUE(sh("ip link set " + outer_links_[0] + " up"));
    for (const auto& a : addresses) ASSERT_TRUE(sh("ip addr add " + a + "/64 dev " + outer_links_[0] + " nodad"));
  }

  // The machines made so far on one switch (a bridge without IPv6 of its
  // own that floods every multicast).
  void switch_between_machines() {
    ASSERT_TRUE(sh("ip link add lan type bridge mcast_snooping 0"));
    ASSERT_TRUE(sh("ip link set lan up"));
    for (const auto& outer : outer_links_) {
      ASSERT_TRUE(sh("ip link set " + outer + " addrgenmode none"));
      ASSERT_TRUE(sh("ip link set " + outer + " master lan up"));
    }
    // The switch passes nothing through a port until the kernel has told it
    // the port's carrier came (which it may put off for a second).
    for (const auto& outer : outer_links_) {
      bool forwarding = false;
      for (int tries = 0; tries < 300 && !forwarding; ++tries) {
        forwarding = sh("bridge link show dev " + outer + " | grep -q 'state forwarding'");
        if (!forwarding) std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(forwarding) << outer;
    }
  }

  SessionSettings searching(const char* broadcast) const {
    SessionSettings s = fast_settings(port);
    s.broadcast = broadcast;
    return s;
  }

  std::vector<SessionDesc> search(const SessionSettings& settings, const std::string& address = "") {
    Client searcher(settings);
    searcher.session.set_address_prompt([address] { return std::optional<std::string>(address); });
    std::vector<SessionDesc> found;
    EXPECT_EQ(searcher.session.enum_sessions(kTarvikApplication, found), DP_OK);
    return found;
  }

  std::uint16_t port = 0;
  std::vector<std::string> outer_links_;
  int machines_ = 0;
};

// The search aimed at loopback (every test run) asks ::1 over IPv6 and no
// interface; the LAN search asks the search group on every interface with
// IPv6, and a host found by its link-local address is joined on that link.
TEST_F(Ipv6OnlyLan, OnLoopbackTheSearchStaysThereOnTheLanItAsksEveryLink) {
  auto far = machine("fe80::2");
  link_here({"fe80::1"});
  ASSERT_NE(far->open("create").first, 0u);
  Client near(fast_settings(port));
  ASSERT_EQ(near.create(), DP_OK);

  const std::string at_port = "]:" + std::to_string(port);
  struct Case {
    const char* broadcast;
    std::string expected;  // the one host found
    bool far_host;
  };
  const Case cases[] = {{"127.255.255.255", "[::1" + at_port, false},
                        {"255.255.255.255", "[fe80::2%to1" + at_port, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broadcast);
    const auto found = search(searching(c.broadcast));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].host_address, c.expected);
    EXPECT_EQ(found[0].name, kTestSessionName);
    Client joiner(searching(c.broadcast));
    ASSERT_EQ(joiner.session.open(found[0], OpenMode::Join), DP_OK);
    ASSERT_EQ(joiner.create_player(), DP_OK);
    const std::string joined = "sys " + std::to_string(DPSYS_CREATEPLAYERORGROUP) + " " + std::to_string(joiner.id);
    if (c.far_host)
      EXPECT_GE(far->wait_line(joined), 0);
    else
      EXPECT_TRUE(near.wait_until([&](auto&) { return near.count_system(DPSYS_CREATEPLAYERORGROUP, joiner.id) == 1; }));
  }
}

// A LAN of three machines with link-local addresses alone: two find the host
// by the LAN search and join it; when the host is killed the oldest member
// hosts and the other reaches it at the link-local address the old host saw,
// on its own link.
TEST_F(Ipv6OnlyLan, FindsJoinsAndChangesHostOverLinkLocalAddresses) {
  auto host = machine("fe80::a");
  auto first = machine("fe80::b");
  auto second = machine("fe80::c");
  switch_between_machines();
  const auto host_id = host->open("create").first;
  ASSERT_NE(host_id, 0u);

  const auto joined_at = std::chrono::steady_clock::now();
  std::uint32_t ids[2] = {};
  ChildPeer* members[2] = {first.get(), second.get()};
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = members[i]->lines().size();
    members[i]->command("search");
    const std::string found = line_after(*members[i], "found ", before);
    ASSERT_EQ(found, "[fe80::a%lan0]:" + std::to_string(port)) << said(*members[i]);
    ASSERT_GE(members[i]->wait_line("searched 1", 8000ms, before), 0);
    ids[i] = members[i]->open("join " + found).first;
    ASSERT_NE(ids[i], 0u);
  }
  std::cout << "[ figure ] two link-local searches and joins (a 300 ms search wait each): "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - joined_at).count()
            << " ms\n";
  const std::string host_said = "msg " + std::to_string(host_id) + " over link-local";
  host->command("send over link-local");
  for (auto* m : members) EXPECT_GE(m->wait_line(host_said), 0);

  host->signal(SIGKILL);
  EXPECT_GE(first->wait_line("sys " + std::to_string(DPSYS_HOST) + " " + std::to_string(ids[0])), 0);
  EXPECT_GE(second->wait_line("sys " + std::to_string(DPSYS_DESTROYPLAYERORGROUP) + " " + std::to_string(host_id)), 0);
  second->command("send to the new host");
  first->command("send from the new host");
  EXPECT_GE(first->wait_line("msg " + std::to_string(ids[1]) + " to the new host"), 0)
      << "the second member did not reach the new host" << said(*second);
  EXPECT_GE(second->wait_line("msg " + std::to_string(ids[0]) + " from the new host"), 0);
}

// A request from this machine's link-local address `from` to the search
// group on the link; the answers that came within half a second of the last.
int ask_from(const char* from, std::uint16_t port, int requests) {
  const unsigned link = ::if_nametoindex("to1");
  int s = ::socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 source{};
  source.sin6_family = AF_INET6;
  source.sin6_scope_id = link;
  ::inet_pton(AF_INET6, from, &source.sin6_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    ::close(s);
    return -1;
  }
  sockaddr_in6 group{};
  group.sin6_family = AF_INET6;
  group.sin6_port = htons(port);
  group.sin6_scope_id = link;
  ::inet_pton(AF_INET6, kSearchGroupIpv6, &group.sin6_addr);
  const wire::Bytes request = wire::encode(wire::SearchRequest{kTarvikApplication});
  for (int i = 0; i < requests; ++i)
    (void)!::sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
  int answers = 0;
  std::uint8_t buf[wire::kMaxDatagram];
  pollfd p{s, POLLIN, 0};
  while (::poll(&p, 1, 500) > 0) {
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n > 0 && wire::parse_search_reply({buf, static_cast<std::size_t>(n)})) ++answers;
  }
  ::close(s);
  return answers;
}

// Every machine on a link has its address in the same fe80::/64: a host
// counts the searches of each link-local address on its own, so one
// machine that asks too often leaves the others their answers.
TEST_F(Ipv6OnlyLan, EachMachineOnTheLinkIsAnsweredAFewTimesASecond) {
  auto far = machine("fe80::2");
  link_here({"fe80::1", "fe80::3"});
  ASSERT_NE(far->open("create").first, 0u);
  const auto started = std::chrono::steady_clock::now();
  const int answers = ask_from("fe80::1", port, 20);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ figure ] 20 search requests at once from one link-local address: " << answers << " answers\n";
  EXPECT_GE(answers, 1);
  EXPECT_LE(static_cast<std::size_t>(answers), kSearchAnswersPerSecond * (1 + static_cast<std::size_t>(std::floor(seconds))));
  EXPECT_EQ(ask_from("fe80::3", port, 1), 1) << "another machine on the link";
}

}  // namespace
}  // namespace tarvik::net::testing
