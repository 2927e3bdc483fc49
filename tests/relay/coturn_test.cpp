// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation against coturn on loopback: relayed addresses, a
// connection through the relay from one allocation to another, both kinds
// of credentials, the relay's refusals, refreshes that keep an allocation
// beyond its lifetime, and the allocation given back at the end. Skipped
// where coturn is not installed.
#include <gtest/gtest.h>

#include "relay/allocation_run.h"
#include "support/coturn.h"

using namespace tarvik::relay;
using namespace tarvik::relay::testing;
using tarvik::testing::Coturn;
using namespace std::chrono_literals;

namespace {

RelaySetting long_term(const Coturn& server, std::string user, std::string password) {
  RelaySetting s;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.long_term = {std::move(user), std::move(password)};
  return s;
}

class CoturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Coturn::available()) GTEST_SKIP() << "coturn's turnserver is not installed";
  }
};

// Two allocations; b connects to a's relayed address; bytes both ways.
void expect_connected_through(AllocationRun& a, AllocationRun& b, const tcp::endpoint& a_relayed) {
  auto out = b.connect_to(a_relayed);
  ASSERT_TRUE(out) << "Connect from b to a's relayed address failed";
  auto in = a.wait_incoming();
  ASSERT_TRUE(in) << "no ConnectionAttempt reached a";
  // The peer is b as the relay knows it: on the relay's address, not a's own.
  EXPECT_EQ(a.last_incoming_peer().address(), a_relayed.address());
  write_all(*out, "greeting from b");
  EXPECT_EQ(read_exactly(*in, 15), "greeting from b");
  write_all(*in, "and back from a");
  EXPECT_EQ(read_exactly(*out, 15), "and back from a");
}

}  // namespace

TEST_F(CoturnTest, RelayedPlayersReachEachOther) {
  Coturn server({"--lt-cred-mech", "-u", "alice:pw", "-u", "bob:pw2", "-u", "carol:pw3"});
  ASSERT_TRUE(server.listening()) << server.log();
  AllocationRun a(long_term(server, "alice", "pw"));
  AllocationRun b(long_term(server, "bob", "pw2"));
  AllocationRun c(long_term(server, "carol", "pw3"));
  auto ready_a = a.wait_ready();
  auto ready_b = b.wait_ready();
  ASSERT_TRUE(ready_a && ready_b && c.wait_ready()) << server.log();
  ASSERT_TRUE(ready_a->relayed);
  EXPECT_EQ(ready_a->relayed->address(), asio::ip::make_address("127.0.0.1"));
  EXPECT_NE(ready_a->relayed->port(), server.port());
  expect_connected_through(a, b, *ready_a->relayed);
  // Every allocation holds a permission for the relay's own address, so
  // every relayed player may connect to every other.
  expect_connected_through(b, c, *ready_b->relayed);
  expect_connected_through(a, c, *ready_a->relayed);
}

TEST_F(CoturnTest, TimeLimitedCredentialsFromTheSharedSecret) {
  Coturn server({"--use-auth-secret", "--static-auth-secret", "north-wind"});
  ASSERT_TRUE(server.listening()) << server.log();
  RelaySetting good;
  good.host = "127.0.0.1";
  good.port = server.port();
  good.secret = "north-wind";
  RelaySetting bad = good;
  bad.secret = "south-wind";
  AllocationRun a(good);
  AllocationRun b(good);
  AllocationRun c(bad);
  auto ready_a = a.wait_ready();
  ASSERT_TRUE(ready_a && b.wait_ready()) << server.log();
  expect_connected_through(a, b, *ready_a->relayed);
  auto failed = c.wait_failed();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure, RelayFailure::WrongCredentials);
  EXPECT_EQ(failed->code, 401);
}

TEST_F(CoturnTest, RefusalsSayWhy) {
  Coturn server({"--lt-cred-mech", "-u", "alice:pw", "--user-quota", "1"});
  ASSERT_TRUE(server.listening()) << server.log();
  AllocationRun first(long_term(server, "alice", "pw"));
  ASSERT_TRUE(first.wait_ready());
  struct Case {
    const char* what;
    RelaySetting setting;
    RelayFailure failure;
    int code;
  };
  const Case cases[] = {
      {"wrong password", long_term(server, "alice", "nope"), RelayFailure::WrongCredentials, 401},
      {"unknown user", long_term(server, "mallory", "pw"), RelayFailure::WrongCredentials, 401},
      {"second allocation over the quota", long_term(server, "alice", "pw"), RelayFailure::Quota, 486},
  };
  for (const auto& c : cases) {
    AllocationRun run(c.setting);
    auto failed = run.wait_failed();
    ASSERT_TRUE(failed) << c.what;
    EXPECT_EQ(failed->failure, c.failure) << c.what;
    EXPECT_EQ(failed->code, c.code) << c.what;
  }
  EXPECT_EQ(try_relay(long_term(server, "alice", "nope")).failure, RelayFailure::WrongCredentials);
}

TEST_F(CoturnTest, RefreshesKeepTheAllocationAndPermissionBeyondTheirLifetime) {
  // Lifetimes of six seconds: refreshed at three, so after fourteen an
  // allocation that was not refreshed would be long gone.
  Coturn server({"--lt-cred-mech", "-u", "alice:pw", "-u", "bob:pw2", "--max-allocate-lifetime", "6",
                 "--permission-lifetime", "6"});
  ASSERT_TRUE(server.listening()) << server.log();
  tarvik::net::RelayTimes times;
  times.permission_lifetime = 6s;
  AllocationRun a(long_term(server, "alice", "pw"), times);
  auto ready = a.wait_ready();
  ASSERT_TRUE(ready) << server.log();
  const std::size_t seen = a.status_count();
  std::this_thread::sleep_for(14s);
  EXPECT_EQ(a.status_count(), seen) << "the allocation changed state: " << server.log();
  AllocationRun b(long_term(server, "bob", "pw2"), times);
  ASSERT_TRUE(b.wait_ready());
  expect_connected_through(a, b, *ready->relayed);
}

TEST_F(CoturnTest, AnAllocationGivenBackTakesNoMoreConnections) {
  Coturn server({"--lt-cred-mech", "-u", "alice:pw", "-u", "bob:pw2", "--user-quota", "1"});
  ASSERT_TRUE(server.listening()) << server.log();
  tcp::endpoint relayed;
  {
    AllocationRun a(long_term(server, "alice", "pw"));
    auto ready = a.wait_ready();
    ASSERT_TRUE(ready);
    relayed = *ready->relayed;
    a.stop();
  }
  AllocationRun b(long_term(server, "bob", "pw2"));
  ASSERT_TRUE(b.wait_ready());
  EXPECT_FALSE(b.connect_to(relayed));
  // The quota of one is free again: the relay took the first one back.
  AllocationRun again(long_term(server, "alice", "pw"));
  EXPECT_TRUE(again.wait_ready());
  auto tried = try_relay(long_term(server, "bob", "pw2"));
  EXPECT_EQ(tried.state, State::Failed) << "bob still holds his one allocation";
  EXPECT_EQ(tried.failure, RelayFailure::Quota);
}

TEST_F(CoturnTest, ARelayThatGoesAwayEndsTheAllocationAndItIsMadeAnewLater) {
  auto server = std::make_unique<Coturn>(std::vector<std::string>{"--lt-cred-mech", "-u", "alice:pw"});
  ASSERT_TRUE(server->listening());
  const std::uint16_t port = server->port();
  tarvik::net::RelayTimes times;
  times.first_retry = 200ms;
  AllocationRun a(long_term(*server, "alice", "pw"), times);
  ASSERT_TRUE(a.wait_ready());
  const std::size_t before = a.status_count();
  server->stop();
  auto failed = a.wait_failed(before);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure, RelayFailure::NoAnswer);
  EXPECT_FALSE(failed->relayed);
  const std::size_t after = a.status_count();
  server = std::make_unique<Coturn>(std::vector<std::string>{"--lt-cred-mech", "-u", "alice:pw"}, port);
  ASSERT_TRUE(server->listening());
  EXPECT_TRUE(a.wait_ready(after)) << server->log();
}
