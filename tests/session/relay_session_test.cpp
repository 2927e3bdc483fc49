// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions through a relay (coturn on loopback, skipped where it is not
// installed): a host that keeps a relayed address is found and joined
// there, through the joiner's own relayed address; its lounge runs as any
// other, a wrong password through the relay is told as such, and the
// relayed address goes when the session ends.
#include <gtest/gtest.h>

#include "session/session_client.h"
#include "support/coturn.h"

using namespace tarvik::net;
using namespace tarvik::net::testing;
using tarvik::testing::Coturn;
using namespace std::chrono_literals;

namespace {

tarvik::relay::RelaySetting relay_user(const Coturn& server, const std::string& user) {
  tarvik::relay::RelaySetting s;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.long_term = {user, "pw-" + user};
  return s;
}

tarvik::relay::RelaySetting relay_secret(const Coturn& server, const std::string& secret) {
  tarvik::relay::RelaySetting s;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.secret = secret;
  return s;
}

// The relayed address once the allocation is there, as "127.0.0.1:PORT".
std::optional<std::string> relayed_address(const PeerSession& session) {
  for (int i = 0; i < 100; ++i) {
    auto status = session.relay_status();
    if (status && status->state == tarvik::relay::RelayAllocation::State::Ready && status->relayed)
      return status->relayed->address().to_string() + ":" + std::to_string(status->relayed->port());
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

class RelaySession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Coturn::available()) GTEST_SKIP() << "coturn's turnserver is not installed";
    ASSERT_TRUE(server.listening()) << server.log();
  }
  Coturn server{{"--lt-cred-mech", "-u", "alice:pw-alice", "-u", "bob:pw-bob", "-u", "carol:pw-carol"}};
};

}  // namespace

TEST_F(RelaySession, AHostBehindTheRelayIsFoundAndJoinedThroughIt) {
  Client host(fast_settings(free_port()));
  host.session.set_relay(relay_user(server, "alice"));
  EXPECT_EQ(host.session.relay_status()->state, tarvik::relay::RelayAllocation::State::Stopped);
  ASSERT_EQ(host.create(kTarvikApplication, "secret"), DP_OK);
  auto relayed = relayed_address(host.session);
  ASSERT_TRUE(relayed) << server.log();

  Client bob(fast_settings(free_port()));
  bob.session.set_relay(relay_user(server, "bob"));
  // No UDP answer comes from a relayed address: the search asks over a
  // connection through bob's own relayed address.
  bob.session.set_address_prompt([&] { return std::optional<std::string>(*relayed); });
  std::vector<SessionDesc> found;
  ASSERT_EQ(bob.session.enum_sessions(kTarvikApplication, found), DP_OK);
  ASSERT_EQ(found.size(), 1u) << server.log();
  EXPECT_EQ(found[0].name, kTestSessionName);
  EXPECT_NE(found[0].flags & DPSESSION_PASSWORDREQUIRED, 0u);
  EXPECT_EQ(found[0].host_address, *relayed);

  ASSERT_EQ(bob.join(*relayed, "secret"), DP_OK) << server.log();
  ASSERT_EQ(bob.send_text("hello through the relay"), DP_OK);
  ASSERT_TRUE(host.wait_until([&](const auto&) { return host.texts_from(bob.id).size() == 1; }));
  EXPECT_EQ(host.texts_from(bob.id)[0], "hello through the relay");
  ASSERT_EQ(host.send_text("and back"), DP_OK);
  ASSERT_TRUE(bob.wait_until([&](const auto&) { return bob.texts_from(host.id).size() == 1; }));
  EXPECT_EQ(host.session.stats().taken_through_relay, 2u) << "the search and the join came through the relay";

  // A wrong password through the relay is refused like any other.
  Client carol(fast_settings(free_port()));
  carol.session.set_relay(relay_user(server, "carol"));
  EXPECT_EQ(carol.join(*relayed, "guess"), DPERR_WRONGPASSWORD);

  // Ended, the relayed address is given back: nobody gets in there any more.
  host.session.close();
  EXPECT_EQ(host.session.relay_status()->state, tarvik::relay::RelayAllocation::State::Stopped);
  Client late(fast_settings(free_port()));
  late.session.set_relay(relay_user(server, "carol"));
  EXPECT_EQ(late.join(*relayed, "secret"), DPERR_CONNECTIONLOST);
}

// A member without a relay of its own takes the host's (credentials that
// lapse, made from the server's shared secret), and after a host change
// reaches the new host at its relayed address, the only one its list names.
TEST_F(RelaySession, AMemberWithoutARelayTakesTheHostsAndReachesARelayedNewHost) {
  Coturn shared{{"--use-auth-secret", "--static-auth-secret", "north-wind"}};
  ASSERT_TRUE(shared.listening()) << shared.log();
  Client a(fast_settings(free_port()));
  a.session.set_relay(relay_secret(shared, "north-wind"));
  ASSERT_EQ(a.create(), DP_OK);
  auto a_relayed = relayed_address(a.session);
  ASSERT_TRUE(a_relayed) << shared.log();

  Client b(fast_settings(free_port()));
  b.session.set_relay(relay_secret(shared, "north-wind"));
  ASSERT_EQ(b.join(*a_relayed), DP_OK) << shared.log();
  ASSERT_TRUE(relayed_address(b.session));

  Client c(fast_settings(free_port()));
  ASSERT_EQ(c.join(a.address()), DP_OK);
  // The host's relay came with the welcome: c keeps a relayed address there.
  ASSERT_TRUE(relayed_address(c.session)) << "c did not take the host's relay";
  // Given so, they lapse: c's own links may carry them.
  const std::optional<tarvik::relay::RelaySetting> for_links = c.session.relay_for_links(0);
  ASSERT_TRUE(for_links);
  EXPECT_TRUE(tarvik::relay::time_limited_expiry(for_links->long_term.user)) << for_links->long_term.user;
  ASSERT_EQ(c.send_text("before"), DP_OK);
  ASSERT_TRUE(b.wait_until([&](const auto&) { return b.texts_from(c.id).size() == 1; }));

  EXPECT_EQ(b.session.stats().taken_through_relay, 0u);
  a.session.close();
  ASSERT_TRUE(b.wait_until([&](const auto&) { return b.session.is_host(); }, 10s));
  ASSERT_EQ(c.send_text("after"), DP_OK);
  ASSERT_TRUE(b.wait_until([&](const auto&) { return b.texts_from(c.id).size() == 2; }, 10s)) << shared.log();
  EXPECT_EQ(b.texts_from(c.id)[1], "after");
  EXPECT_GT(b.session.stats().taken_through_relay, 0u) << "c came back another way than the relay";
  ASSERT_EQ(b.send_text("from the new host"), DP_OK);
  ASSERT_TRUE(c.wait_until([&](const auto&) { return c.texts_from(b.id).size() == 1; }, 10s));
}

// A relay set with a user name and password stays with its player: given to
// everyone in the lounge, the password would be nobody's any more. The
// host passes nothing, and a member without a relay of its own has none.
TEST_F(RelaySession, AUserNameAndPasswordStayWithTheHost) {
  Client a(fast_settings(free_port()));
  a.session.set_relay(relay_user(server, "alice"));
  ASSERT_EQ(a.create(), DP_OK);
  ASSERT_TRUE(relayed_address(a.session)) << server.log();
  Client c(fast_settings(free_port()));
  ASSERT_EQ(c.join(a.address()), DP_OK);
  // Sent after the relay would have been: once it is here, that was read.
  ASSERT_EQ(a.send_text("after the welcome"), DP_OK);
  ASSERT_TRUE(c.wait_until([&](const auto&) { return c.texts_from(a.id).size() == 1; }));
  EXPECT_FALSE(c.session.relay_status()) << "the host passed its user name and password on";
}

// Every allocation is a source of its own, so one relay account could guess
// on and on from fresh allocations: the keys refused through one relay are
// bounded together. Past that bound a fresh allocation is refused unheard,
// even with the right password, while a player connecting directly gets in.
TEST_F(RelaySession, KeysRefusedThroughOneRelayAreBoundedTogether) {
  Client host(fast_settings(free_port()));
  host.session.set_relay(relay_user(server, "alice"));
  ASSERT_EQ(host.create(kTarvikApplication, "right"), DP_OK);
  auto relayed = relayed_address(host.session);
  ASSERT_TRUE(relayed) << server.log();

  // Guessers kept alive, so that no relayed port is used twice.
  std::vector<std::unique_ptr<Client>> guessers;
  for (std::size_t i = 0; i < kMaxFailedHandshakesThroughOneRelay; ++i) {
    auto& guesser = guessers.emplace_back(std::make_unique<Client>(fast_settings(free_port())));
    guesser->session.set_relay(relay_user(server, "carol"));
    ASSERT_EQ(guesser->join(*relayed, "guess " + std::to_string(i)), DPERR_WRONGPASSWORD) << i << server.log();
  }
  EXPECT_EQ(host.session.stats().taken_through_relay, kMaxFailedHandshakesThroughOneRelay);

  Client late(fast_settings(free_port()));
  late.session.set_relay(relay_user(server, "bob"));
  EXPECT_EQ(late.join(*relayed, "right"), DPERR_TOOMANYTRIES);
  Client direct(fast_settings(free_port()));
  EXPECT_EQ(direct.join(host.address(), "right"), DP_OK);
}
