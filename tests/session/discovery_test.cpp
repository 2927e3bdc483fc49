// SPDX-License-Identifier: GPL-3.0-or-later
// Finding sessions over UDP on loopback: by broadcast and by address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <thread>

#include "session/link_relay.h"
#include "session/session_client.h"
#include "wire/wire.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

// Binds a UDP socket to ::1 only to see whether IPv6 loopback works; the IPv6 cases are added or
// skipped by this answer.
bool ipv6_loopback_works() {
  int s = ::socket(AF_INET6, SOCK_DGRAM, 0);
  if (s < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A client that searches, with the prompt answering `answer`.
std::int32_t search(std::uint16_t port, std::optional<std::string> answer, std::vector<SessionDesc>& out,
                    const Guid& application = kTarvikApplication) {
  // The searcher is built on the port being searched. The prompt returns `answer` each time it is
  // asked, and std::nullopt stands for a cancelled prompt.
  Client searcher(fast_settings(port));
  searcher.session.set_address_prompt([answer] { return answer; });
  return searcher.session.enum_sessions(application, out);
}

// The host creates a session on `port` and a member joins from another free port, so the session
// holds two players.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = free_port();
    host = std::make_unique<Client>(fast_settings(port));
    ASSERT_EQ(host->create(), DP_OK);
    member = std::make_unique<Client>(fast_settings(free_port()));
    ASSERT_EQ(member->join(host->address()), DP_OK);
  }
  std::uint16_t port = 0;
  std::unique_ptr<Client> host;
  std::unique_ptr<Client> member;
};

TEST_F(DiscoveryTest, FindsTheSessionWithItsNameAndCounts) {
  // "" searches the LAN; the other entries search by address. Every entry holds a value, so
  // *answer can be printed.
  std::vector<std::optional<std::string>> answers = {"", "127.0.0.1:" + std::to_string(port),
                                                     "localhost:" + std::to_string(port)};
  if (ipv6_loopback_works()) answers.push_back("[::1]:" + std::to_string(port));
  for (const auto& answer : answers) {
    std::vector<SessionDesc> found;
    ASSERT_EQ(search(port, answer, found), DP_OK) << *answer;
    ASSERT_EQ(found.size(), 1u) << "searched with \"" << *answer << "\"";
    EXPECT_EQ(found[0].name, kTestSessionName);
    // The host and the member.
    EXPECT_EQ(found[0].current_players, 2u);
    EXPECT_EQ(found[0].max_players, kMaxPlayers);
    EXPECT_EQ(found[0].flags, kTestFlags);
    EXPECT_EQ(found[0].application, kTarvikApplication);
  }
}

TEST_F(DiscoveryTest, AFoundSessionCanBeJoined) {
  std::vector<SessionDesc> found;
  ASSERT_EQ(search(port, "", found), DP_OK);
  ASSERT_EQ(found.size(), 1u);
  Client newcomer(fast_settings(free_port()));
  ASSERT_EQ(newcomer.session.open(found[0], OpenMode::Join), DP_OK);
  ASSERT_EQ(newcomer.create_player(), DP_OK);
  // The host must see exactly one create-player message for the newcomer's id.
  EXPECT_TRUE(host->wait_until([&](auto&) { return host->count_system(DPSYS_CREATEPLAYERORGROUP, newcomer.id) == 1; }));
}

// The host's router granted another outside port than the session port.
// 127.0.0.2 stands in for the router's outside address; a relay there is the
// router's mapping. A search that asked that address leads to the
// outside port and the join goes through the mapping; a search on the LAN
// keeps the host's own port.
TEST_F(DiscoveryTest, ASearchThroughTheRoutersOutsideAddressLeadsToTheOutsidePort) {
  LinkRelay mapping(host->session.port(), "127.0.0.2");
  ASSERT_NE(mapping.port(), host->session.port());
  // The O entry names the mapping and the L entry the host's own port.
  host->session.set_reachable({"O127.0.0.2:" + std::to_string(mapping.port()), "L127.0.0.1:" + std::to_string(host->session.port())});
  const std::string inside = std::to_string(host->session.port());
  struct Case {
    std::string searched;  // what the searcher typed ("" searches the LAN)
    std::string expected_host;
    bool through_mapping;
  };
  const Case cases[] = {
      {"", "127.0.0.1:" + inside, false},
      {"127.0.0.1:" + std::to_string(port), "127.0.0.1:" + inside, false},
      {"127.0.0.2:" + std::to_string(port), mapping.address(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("searched \"" + c.searched + "\"");
    std::vector<SessionDesc> found;
    ASSERT_EQ(search(port, c.searched, found), DP_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].host_address, c.expected_host);
    // Links are counted before each join, so each case checks for exactly one new link or none.
    const int links_before = mapping.links_made();
    Client joiner(fast_settings(free_port()));
    ASSERT_EQ(joiner.session.open(found[0], OpenMode::Join), DP_OK);
    ASSERT_EQ(joiner.create_player(), DP_OK);
    EXPECT_TRUE(host->wait_until([&](auto&) { return host->count_system(DPSYS_CREATEPLAYERORGROUP, joiner.id) == 1; }));
    EXPECT_EQ(mapping.links_made() - links_before, c.through_mapping ? 1 : 0);
  }
}

TEST_F(DiscoveryTest, AMemberThatJoinedByAddressHostsUnderTheSessionsName) {
  // With the member gone, the joiner is the only other player and takes over as host when the host
  // closes. The joiner was built on `port`, so the later search on that port reaches it.
  member.reset();
  Client joiner(fast_settings(port));
  ASSERT_EQ(joiner.join(host->address()), DP_OK);  // knowing no name
  host->session.close();
  // Waits for exactly one host-change message naming the joiner itself.
  ASSERT_TRUE(joiner.wait_until([&](auto&) { return joiner.count_system(DPSYS_HOST, joiner.id) == 1; }));

  std::vector<SessionDesc> found;
  ASSERT_EQ(search(port, "", found), DP_OK);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, kTestSessionName);
  EXPECT_EQ(found[0].host_address, joiner.address());
}

TEST_F(DiscoveryTest, SessionsOfAnotherApplicationAreNotListed) {
  // Flipping every bit of the last byte makes an application id that differs from the Tarvik one.
  Guid other = kTarvikApplication;
  other[15] ^= 0xFF;
  std::uint16_t other_port = free_port();
  Client foreign(fast_settings(other_port));
  ASSERT_EQ(foreign.create(other), DP_OK);
  std::string there = "127.0.0.1:" + std::to_string(other_port);

  std::vector<SessionDesc> found;
  // The foreign session is searched on its own port; it gives no answer to a search for the Tarvik
  // application.
  ASSERT_EQ(search(other_port, there, found), DP_OK);
  EXPECT_TRUE(found.empty());
  // It does answer searches for its own application.
  ASSERT_EQ(search(other_port, there, found, other), DP_OK);
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(DiscoveryTest, ACancelledPromptOrABadAddressFailsTheSearch) {
  std::vector<SessionDesc> found;
  // A nullopt prompt counts as cancelled. Port 99999 does not fit in 16 bits, and names under
  // .invalid never resolve; both give negative codes.
  EXPECT_EQ(search(port, std::nullopt, found), DPERR_USERCANCEL);
  EXPECT_LT(search(port, "host:99999", found), 0);
  EXPECT_LT(search(port, "no-such-host.invalid", found), 0);

  // A session that was never opened has no connection to search with.
  PeerSession uninitialised(fast_settings(port));
  EXPECT_EQ(uninitialised.enum_sessions(kTarvikApplication, found), DPERR_NOCONNECTION);
}

TEST_F(DiscoveryTest, NobodyThereIsAnEmptyList) {
  std::vector<SessionDesc> found;
  // Nothing listens on a fresh free port; that is success with an empty list, not an error.
  std::uint16_t empty = free_port();
  EXPECT_EQ(search(empty, "", found), DP_OK);
  EXPECT_TRUE(found.empty());
}

// A UDP socket on a loopback address of its own.
int udp_socket_at(const char* address, std::uint16_t port = 0) {
  // Any 127.x.y.z address is loopback, so each test source can bind an address of its own.
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return s;
}

// The search answers each source a few times a second at most: a forged
// sender address on requests cannot aim a stream of answers at anybody.
TEST_F(DiscoveryTest, EachSourceIsAnsweredAFewTimesASecond) {
  // Sends `requests` at once from `from`; the answers, and the seconds from
  // the first request to the last answer.
  auto ask = [&](const char* from, int requests) {
    // Each call binds its own source address, so the answer limit for one source does not carry
    // over to another.
    int s = udp_socket_at(from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The same encoded request goes out `requests` times back to back.
    const wire::Bytes request = wire::encode(wire::SearchRequest{kTarvikApplication});
    const auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    for (int i = 0; i < requests; ++i)
      (void)!::sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int answers = 0;
    std::uint8_t buf[wire::kMaxDatagram];
    pollfd p{s, POLLIN, 0};
    // Replies are taken until 500 ms pass in silence; `last` records when the latest valid reply
    // arrived.
    while (::poll(&p, 1, 500) > 0) {
      const ssize_t n = ::recv(s, buf, sizeof buf, 0);
      if (n > 0 && wire::parse_search_reply({buf, static_cast<std::size_t>(n)})) {
        ++answers;
        last = std::chrono::steady_clock::now();
      }
    }
    ::close(s);
    return std::pair{answers, std::chrono::duration<double>(last - t0).count()};
  };
  const auto [answers, seconds] = ask("127.0.0.6", 20);
  std::cout << "[ figure ] 20 search requests at once from one source: " << answers << " answers\n";
  EXPECT_GE(answers, 1);
  // Allows kSearchAnswersPerSecond for each started second. If the last answer came 1.3 s after
  // the first request, floor gives 1, so two seconds' worth is allowed.
  EXPECT_LE(static_cast<std::size_t>(answers), kSearchAnswersPerSecond * (1 + static_cast<std::size_t>(std::floor(seconds))));
  // A new source is still answered once, so the limit applies to each source and not to all of
  // them together.
  EXPECT_EQ(ask("127.0.0.7", 1).first, 1) << "another source";
}

// However many sessions answer, a search lists a bounded number of them.
TEST(SearchBound, ASearchListsABoundedNumberOfSessions) {
  const std::uint16_t port = free_port();
  // A fake answerer on the searched port waits up to 5 s for one request, then sends three times
  // kMaxFoundSessions replies.
  int answerer = udp_socket_at("127.0.0.1", port);
  std::thread answer([&] {
    std::uint8_t buf[wire::kMaxDatagram];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    pollfd p{answerer, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    if (::recvfrom(answerer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0) return;
    for (std::size_t i = 0; i < 3 * kMaxFoundSessions; ++i) {
      wire::SearchReply r;
      r.application = kTarvikApplication;
      // The low and high bytes of i make each reply's instance differ, for every i below 65536.
      r.instance[0] = static_cast<std::uint8_t>(i);
      r.instance[1] = static_cast<std::uint8_t>(i >> 8);
      r.max_players = kMaxPlayers;
      r.current_players = 1;
      r.tcp_port = 1;
      r.name = kTestSessionName;
      const wire::Bytes bytes = wire::encode(r);
      (void)!::sendto(answerer, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  std::vector<SessionDesc> found;
  EXPECT_EQ(search(port, "127.0.0.1:" + std::to_string(port), found), DP_OK);
  answer.join();
  ::close(answerer);
  // Only kMaxFoundSessions of the replies are kept.
  EXPECT_EQ(found.size(), kMaxFoundSessions);
}

// A session heard over IPv6 before IPv4 (the search asks both ways on the
// LAN) is joined over IPv4, as it was before the search asked over IPv6.
TEST(SearchBothWays, AnAnswerOverIpv4TakesThePlaceOfOneOverIpv6) {
  if (!ipv6_loopback_works()) GTEST_SKIP() << "no IPv6 on loopback";
  const std::uint16_t port = free_port();
  // An IPv4 socket on every address and an IPv6 socket on ::1 share the port, so the search's
  // request arrives on both.
  int v4 = udp_socket_at("0.0.0.0", port);
  int v6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 at{};
  at.sin6_family = AF_INET6;
  at.sin6_port = htons(port);
  at.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(v6, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  std::thread answer([&] {
    // Takes the request on each socket, then answers over IPv6 first.
    sockaddr_storage from4{}, from6{};
    socklen_t len4 = sizeof from4, len6 = sizeof from6;
    std::uint8_t buf[wire::kMaxDatagram];
    pollfd p[2] = {{v4, POLLIN, 0}, {v6, POLLIN, 0}};
    bool got4 = false, got6 = false;
    // The loop ends once both requests are in, or after 3 s with nothing to read. If either
    // request is missing, nothing is answered and the size check below fails.
    while (!(got4 && got6) && ::poll(p, 2, 3000) > 0) {
      if (!got4 && (p[0].revents & POLLIN))
        got4 = ::recvfrom(v4, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from4), &len4) > 0;
      if (!got6 && (p[1].revents & POLLIN))
        got6 = ::recvfrom(v6, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from6), &len6) > 0;
    }
    if (!got4 || !got6) return;
    wire::SearchReply r;
    r.application = kTarvikApplication;
    r.max_players = kMaxPlayers;
    r.current_players = 1;
    r.tcp_port = 4000;
    r.name = kTestSessionName;
    const wire::Bytes bytes = wire::encode(r);
    (void)!::sendto(v6, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from6), len6);
    // The gap makes the IPv6 reply arrive first.
    std::this_thread::sleep_for(100ms);
    (void)!::sendto(v4, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from4), len4);
  });
  std::vector<SessionDesc> found;
  EXPECT_EQ(search(port, "", found), DP_OK);
  answer.join();
  ::close(v4);
  ::close(v6);
  ASSERT_EQ(found.size(), 1u);
  // The address is the IPv4 sender of the later reply, joined to tcp_port 4000.
  EXPECT_EQ(found[0].host_address, "127.0.0.1:4000");
}

}  // namespace
}  // namespace tarvik::net::testing
