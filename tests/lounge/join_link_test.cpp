// SPDX-License-Identifier: GPL-3.0-or-later
// Joining by invite link on real sessions over loopback: the ways in are
// tried in order, the link's key opens a private lounge with no prompt, and
// a link that cannot take the player in leaves it free to try again.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "invite/invite_link.h"
#include "invite/lounge_secret.h"
#include "lounge/lounge.h"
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

}  // namespace
}  // namespace tarvik
