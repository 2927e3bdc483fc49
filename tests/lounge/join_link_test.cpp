// SPDX-License-Identifier: GPL-3.0-or-later
// Joining by invite link on real sessions over loopback: the ways in are
// tried in order, the link's key opens a private lounge with no prompt, and
// a link that cannot take the player in leaves it free to try again.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "invite/invite_link.h"
#include "invite/lounge_secret.h"
#include "lounge/lounge.h"
#include "support/coturn.h"
#include "support/loopback_lounge.h"

namespace tarvik {
namespace {

using Client = testing::LoungeClient;

class JoinLinkTest : public testing::LoopbackLounge {
 protected:
  // A host of a private lounge whose key was drawn, and the link to it: a
  // way where nobody listens first, then the host.
  Client& host_private() {
    Client& a = add(u8"あきら");
    EXPECT_EQ(a.search(std::string()).end_code, 0);
    EXPECT_EQ(a.lounge.create_session(secret.as_password()), 0);
    EXPECT_EQ(a.enter(), 0);
    link.instance = instance_at_loopback();
    link.ways = {way(testing::free_port()), way(port)};
    link.key = secret;
    return a;
  }
  // The host's session, as a search names it.
  net::Guid instance_at_loopback() {
    Client& probe = add(u8"さがす");
    EXPECT_TRUE(probe.search(loopback()).searched);
    EXPECT_EQ(probe.lounge.sessions().size(), 1u);
    return probe.lounge.sessions().empty() ? net::Guid{} : probe.lounge.sessions()[0].instance;
  }
  // A fresh session object, the provider, then the link.
  static int join_by(Client& c, const invite::InviteLink& l) {
    EXPECT_EQ(c.lounge.new_session_object(), 0);
    EXPECT_EQ(c.lounge.open_provider(0), 0);
    return c.lounge.join_link(l);
  }
  static invite::WayIn way(std::uint16_t at) {
    return {invite::WayIn::Kind::Lan, invite::Ipv4Bytes{127, 0, 0, 1}, at};
  }

  invite::LoungeSecret secret = *invite::LoungeSecret::generate();
  invite::InviteLink link;
};

TEST_F(JoinLinkTest, TheKeyInTheLinkOpensAPrivateLoungeWithoutAPrompt) {
  Client& a = host_private();
  Client& b = add(u8"ぶんた");
  b.lounge.set_address_prompt([]() -> std::optional<std::string> {
    ADD_FAILURE() << "a link asks for no address";
    return std::nullopt;
  });
  ASSERT_EQ(join_by(b, link), 0);
  ASSERT_EQ(b.enter(), 0);
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a); }));
}

TEST_F(JoinLinkTest, ALinkThatCannotTakeThePlayerInLeavesItToTryAgain) {
  host_private();
  invite::InviteLink wrong_key = link;
  wrong_key.key = *invite::LoungeSecret::generate();
  invite::InviteLink other_lounge = link;
  other_lounge.instance[0] ^= 1;
  invite::InviteLink nobody_there = link;
  nobody_there.ways = {way(testing::free_port())};

  struct Case {
    const char* what;
    const invite::InviteLink& link;
    std::int32_t result;
  };
  const Case cases[] = {
      {"another key", wrong_key, net::DPERR_WRONGPASSWORD},
      {"another session at the address", other_lounge, net::DPERR_NOSESSIONS},
      {"nobody at the address", nobody_there, net::DPERR_CONNECTIONLOST},
  };
  Client& b = add(u8"ぶんた");
  std::set<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(join_by(b, c.link), kEndJoinSession);
    EXPECT_EQ(b.lounge.last_result(), c.result);
    texts.insert(link_join_refusal(c.result).text);
  }
  EXPECT_EQ(texts.size(), 3u) << "each failure says what went wrong";
  // The same client, with the right link, gets in.
  ASSERT_EQ(join_by(b, link), 0);
  EXPECT_EQ(b.enter(), 0);
}

TEST_F(JoinLinkTest, APublicLoungeTakesALinkWithoutAKey) {
  Client& a = host(u8"あきら");
  invite::InviteLink open_link;
  open_link.instance = instance_at_loopback();
  open_link.ways = {way(port)};
  Client& b = add(u8"ぶんた");
  ASSERT_EQ(join_by(b, open_link), 0);
  ASSERT_EQ(b.enter(), 0);
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a); }));
}

// A host reached only at its address on the relay (coturn on loopback,
// time-limited credentials from a shared secret): its link carries the
// relay, and a player with no relay of its own gets in through it.
TEST_F(JoinLinkTest, ALinkWhoseOnlyWayIsTheRelayTakesInAPlayerWithoutARelay) {
  if (!testing::Coturn::available()) GTEST_SKIP() << "coturn's turnserver is not installed";
  testing::Coturn server{{"--use-auth-secret", "--static-auth-secret", "north-wind"}};
  ASSERT_TRUE(server.listening());
  relay::RelaySetting by_secret;
  by_secret.host = "127.0.0.1";
  by_secret.port = server.port();
  by_secret.secret = "north-wind";

  Client& a = add(u8"あきら");
  a.lounge.set_relay(by_secret);
  ASSERT_EQ(a.search(std::string()).end_code, 0);
  ASSERT_EQ(a.lounge.create_session(secret.as_password()), 0);
  ASSERT_EQ(a.enter(), 0);
  std::optional<relay::RelayAllocation::Status> status;
  ASSERT_TRUE(settle([&] { return (status = a.lounge.relay_status()) && status->relayed; }));

  const std::int64_t now = std::time(nullptr);
  invite::InviteLink only_relayed;
  only_relayed.instance = a.lounge.instance();
  only_relayed.ways = {{invite::WayIn::Kind::Relayed, invite::Ipv4Bytes(status->relayed->address().to_v4().to_bytes()),
                        status->relayed->port()}};
  only_relayed.relay = a.lounge.relay_for_links(now);
  only_relayed.key = secret;
  ASSERT_TRUE(only_relayed.relay);
  EXPECT_EQ(only_relayed.relay->expires_at, now + 24 * 3600) << "credentials good for a day";
  EXPECT_EQ(only_relayed.relay->password.find("north-wind"), std::string::npos);
  // As the joiner reads it.
  const invite::LinkReading read = invite::read_link(invite::write_link(only_relayed));
  ASSERT_TRUE(read.link);

  // Credentials that lapsed: the relayed address is passed over.
  invite::InviteLink lapsed = *read.link;
  lapsed.relay->expires_at = static_cast<std::uint32_t>(now - 1);
  Client& b = add(u8"ぶんた");
  EXPECT_EQ(join_by(b, lapsed), kEndJoinSession);
  EXPECT_EQ(b.lounge.relay_status(), std::nullopt) << "no relay was taken up";

  ASSERT_EQ(join_by(b, *read.link), 0);
  ASSERT_EQ(b.enter(), 0);
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a) && a.knows(b); }));
  const auto b_relay = b.lounge.relay_status();
  ASSERT_TRUE(b_relay);
  EXPECT_TRUE(b_relay->relayed) << "b came in through its allocation on the link's relay";
}

// Only credentials that lapse leave a client for a link: made from the
// shared secret, or kept as a link gave them; never a user's own account,
// not even one whose user name has the form of credentials that lapse.
TEST(RelayForLinks, OnlyCredentialsThatLapseGoIntoALink) {
  const std::int64_t now = 1'800'000'000;
  relay::RelaySetting account;
  account.host = "turn.example.org";
  account.long_term = {"alice", "pw-alice"};
  relay::RelaySetting named_like_lapsing = account;
  named_like_lapsing.long_term = {"1800086400:tarvik", "pw-alice"};
  relay::RelaySetting by_secret = account;
  by_secret.long_term = {};
  by_secret.secret = "north-wind";
  relay::RelaySetting from_link = account;
  from_link.long_term = relay::time_limited_credentials("north-wind", now - 3600, std::chrono::hours(24));

  const struct {
    const char* what;
    std::optional<relay::RelaySetting> own;
    std::optional<relay::RelaySetting> given_by_link;
    std::optional<relay::Credentials> carried;
  } cases[] = {
      {"no relay", std::nullopt, std::nullopt, std::nullopt},
      {"a user's own account", account, std::nullopt, std::nullopt},
      {"an own account named like credentials that lapse", named_like_lapsing, std::nullopt, std::nullopt},
      {"the shared secret", by_secret, std::nullopt,
       relay::time_limited_credentials("north-wind", now, std::chrono::hours(24))},
      {"a link's credentials", std::nullopt, from_link, from_link.long_term},
  };
  for (const auto& c : cases) {
    net::PeerSession session(net::SessionSettings::from_environment());
    session.set_relay(c.own);
    if (c.given_by_link) session.set_relay_from_link(*c.given_by_link);
    const std::optional<relay::RelaySetting> got = session.relay_for_links(now);
    EXPECT_EQ(got.has_value(), c.carried.has_value()) << c.what;
    if (!got || !c.carried) continue;
    EXPECT_EQ(got->host, "turn.example.org") << c.what;
    EXPECT_FALSE(got->uses_secret()) << c.what;
    EXPECT_TRUE(got->long_term == *c.carried) << c.what;
  }
}

}  // namespace
}  // namespace tarvik
