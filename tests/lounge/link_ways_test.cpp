// SPDX-License-Identifier: GPL-3.0-or-later
// The order a joiner tries an invite link's ways in, for joiners on
// different networks: each row a link (in the host's order), the joiner's
// networks and the order it must try, each way with its kind and port. The
// relay a joiner goes through to the host's relayed address, and the relay
// a host's link may carry.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "invite/invite_link.h"
#include "lounge/link_ways.h"

namespace tarvik {
namespace {

using Kind = invite::WayIn::Kind;

// Builds a way from address text and dereferences the parse result without a check, so every
// address given here must parse. The port defaults to 27830 where the test does not care about it.
invite::WayIn way(Kind kind, const char* address, std::uint16_t port = 27830) {
  return {kind, *invite::address_from_text(address), port};
}

// Parses the address and keeps whichever alternative it holds, IPv4 or IPv6, with the prefix
// length as given. As with way(), the text must parse.
portmap::LocalNetwork network(const char* address, int prefix_bits) {
  const invite::IpBytes a = *invite::address_from_text(address);
  if (const auto* v4 = std::get_if<invite::Ipv4Bytes>(&a)) return {*v4, prefix_bits};
  return {std::get<invite::Ipv6Bytes>(a), prefix_bits};
}

// Renders ways as "kind:address:port" joined by single spaces, with the kind as its enum number.
// Comparing these strings checks both membership and order, and a failure prints a readable list.
std::string text_of(const std::vector<invite::WayIn>& ways) {
  std::string out;
  for (const invite::WayIn& w : ways)
    out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(w.kind)) + ":" +
           invite::address_text(w.address) + ":" + std::to_string(w.port);
  return out;
}

// A host behind a home router, in the order its address list gives.
const invite::WayIn kOutside = way(Kind::Outside, "203.0.113.5", 40001);
// Both global IPv6 ways carry the default port. The outside way carries the router's mapped port
// 40001 instead.
const invite::WayIn kGlobal = way(Kind::Global, "2001:db8:1::5");
const invite::WayIn kUnconfirmed = way(Kind::GlobalUnconfirmed, "2001:db8:1::6");
const invite::WayIn kLan = way(Kind::Lan, "192.168.1.5");
// These two are of kind Lan like kLan, so any different placement must come from the address:
// unique-local and loopback rather than private IPv4.
const invite::WayIn kUniqueLocal = way(Kind::Lan, "fd00:1::5");
const invite::WayIn kLoopback = way(Kind::Lan, "127.0.0.1");
const invite::WayIn kRelayed = way(Kind::Relayed, "61.10.0.100", 50123);

TEST(LinkJoinOrder, EachJoinerTriesTheWaysThatFitItsOwnNetworksFirst) {
  // The host lists the relayed way first, yet in every row that uses this order it comes last for
  // the joiner.
  const std::vector<invite::WayIn> host_order = {kRelayed, kOutside, kGlobal, kLan};
  struct Case {
    const char* joiner;
    std::vector<invite::WayIn> link;
    std::vector<portmap::LocalNetwork> mine;
    std::vector<invite::WayIn> expected;
  };
  // Rows to note: a joiner with only IPv4 loses kGlobal. A joiner on the host's /64 puts the
  // host's LANs right after kGlobal. The unconfirmed address falls behind the confirmed one. The
  // only unique-local joiner drops kGlobal but keeps kOutside. An empty link gives an empty order.
  const Case cases[] = {
      {"on the host's LAN, with IPv6", host_order, {network("192.168.1.20", 24), network("2001:db8:9::7", 64)},
       {kLan, kGlobal, kOutside, kRelayed}},
      {"on the host's LAN, no IPv6", host_order, {network("192.168.1.20", 24)}, {kLan, kOutside, kRelayed}},
      {"elsewhere, with IPv6", host_order, {network("10.0.0.7", 8), network("2001:db8:9::7", 64)},
       {kGlobal, kOutside, kLan, kRelayed}},
      {"elsewhere, IPv4 only: no IPv6 to come from", host_order, {network("10.0.0.7", 8)}, {kOutside, kLan, kRelayed}},
      {"on the host's IPv6 prefix: one network, its other LANs too", host_order,
       {network("10.0.0.7", 8), network("2001:db8:1::9", 64)}, {kGlobal, kLan, kOutside, kRelayed}},
      {"an opened IPv6 address before one nobody confirmed", {kUnconfirmed, kOutside, kGlobal},
       {network("2001:db8:9::7", 64)}, {kGlobal, kUnconfirmed, kOutside}},
      {"a unique-local LAN shared", {kOutside, kGlobal, kUniqueLocal}, {network("fd00:1::8", 64)},
       {kUniqueLocal, kOutside}},
      {"on the host's machine", {kOutside, kLan, kLoopback}, {network("127.0.0.0", 8)},
       {kLoopback, kLan, kOutside}},
      {"a link with no ways", {}, {network("192.168.1.20", 24)}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(join_order(c.link, c.mine)), text_of(c.expected)) << c.joiner;
}

TEST(LinkJoinOrder, ThisMachinesLoopbackCountsAsItsOwnNetwork) {
  // Uses the real networks of the machine running the test. kLoopback can only come first if
  // joiner_networks() includes a loopback network.
  const std::vector<invite::WayIn> ordered = join_order({kOutside, kLoopback}, joiner_networks());
  ASSERT_FALSE(ordered.empty());
  EXPECT_EQ(ordered.front(), kLoopback);
}

// Every relay in these tests sits on port 3478 and is given long-term credentials.
relay::RelaySetting relay_at(const char* host, relay::Credentials credentials) {
  relay::RelaySetting s;
  s.host = host;
  s.port = 3478;
  s.long_term = std::move(credentials);
  return s;
}

TEST(LinkWays, TheRelayedAddressIsReachedThroughTheLinksRelayWhileItsCredentialsHold) {
  // A fixed clock keeps expiry checks deterministic.
  constexpr std::int64_t now = 1'800'000'000;
  invite::InviteLink link;
  link.ways = {kRelayed};
  link.relay.emplace();
  link.relay->host = "61.10.0.100";
  link.relay->port = 3478;
  link.relay->expires_at = now + 3600;
  link.relay->password = "uQ7sL7b6k9gB7m0KtIm6gVp5d8J=";
  invite::InviteLink expired = link;
  // Expiry equal to now already counts as lapsed, as the lapsed rows expect.
  expired.relay->expires_at = now;
  invite::InviteLink without_relay = link;
  without_relay.relay.reset();
  const relay::RelaySetting own_elsewhere = relay_at("turn.example.org", {"alice", "pw"});
  const relay::RelaySetting own_same = relay_at("61.10.0.100", {"alice", "pw"});
  // What a joiner builds from the link: the link's host and port, the link's password, and a user
  // name of the expiry (now + 3600 = 1800003600) followed by ":tarvik".
  const relay::RelaySetting from_link = relay_at("61.10.0.100", {"1800003600:tarvik", "uQ7sL7b6k9gB7m0KtIm6gVp5d8J="});

  // The case holds the link by reference. link, expired and without_relay are locals that outlive
  // the array.
  const struct {
    const char* what;
    const invite::InviteLink& link;
    std::optional<relay::RelaySetting> own;
    std::optional<relay::RelaySetting> used;
  } cases[] = {
      {"no relay of its own: the link's", link, std::nullopt, from_link},
      {"a relay elsewhere: the link's, where the address is", link, own_elsewhere, from_link},
      {"its own is that server: its own, whose credentials last", link, own_same, own_same},
      {"the link's credentials lapsed: its own", expired, own_elsewhere, own_elsewhere},
      {"the link's credentials lapsed, none of its own: none", expired, std::nullopt, std::nullopt},
      {"a link without its relay: its own", without_relay, own_elsewhere, own_elsewhere},
  };
  for (const auto& c : cases) EXPECT_EQ(relay_for_relayed_ways(c.link, c.own, now), c.used) << c.what;
}

TEST(LinkWays, AHostsLinkCarriesOnlyTimeLimitedCredentials) {
  // The credentials run 24 hours from 1'800'000'000.
  const relay::Credentials made = relay::time_limited_credentials("north-wind", 1'800'000'000, std::chrono::hours(24));
  const std::optional<invite::RelayWayIn> carried = link_relay(relay_at("61.10.0.100", made));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->host, "61.10.0.100");
  EXPECT_EQ(carried->port, 3478);
  // 1'800'000'000 + 86'400 = 1'800'086'400, the expiry the link must carry.
  EXPECT_EQ(carried->expires_at, 1'800'000'000u + 24 * 3600);
  // user() is compared with the generated user name, which checks that it is rebuilt from the
  // carried fields.
  EXPECT_EQ(carried->user(), made.user);
  EXPECT_EQ(carried->password, made.password);

  // Empty long-term credentials, with only a shared secret set.
  relay::RelaySetting by_secret = relay_at("61.10.0.100", {});
  by_secret.secret = "north-wind";
  const struct {
    const char* what;
    relay::RelaySetting relay;
  } never[] = {
      {"the shared secret", by_secret},
      {"a user's own account", relay_at("61.10.0.100", {"alice", "pw-alice"})},
      {"a name that only ends like one", relay_at("61.10.0.100", {"alice:tarvik", "pw"})},
      {"a moment past what a link holds", relay_at("61.10.0.100", {"99999999999:tarvik", "pw"})},
  };
  // In each of these cases link_relay yields nothing: the secret itself, a plain account, a name
  // ending in ":tarvik" without a number before it, and an expiry too large for a link.
  for (const auto& c : never) EXPECT_FALSE(link_relay(c.relay)) << c.what;
}

}  // namespace
}  // namespace tarvik
