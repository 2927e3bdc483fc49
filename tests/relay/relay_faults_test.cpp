// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation against a relay that misbehaves: garbage, silence, a closed
// connection, refusals, a refused refresh, a ConnectionAttempt for an id the
// relay then does not know, a Connect the peer does not take. Each ends that
// way in with its reason, and what still works goes on.
#include <gtest/gtest.h>

#include "relay/allocation_run.h"
#include "relay/fake_relay.h"
#include "relay/turn_answers.h"

using namespace tarvik::relay;
using namespace tarvik::relay::testing;
using namespace std::chrono_literals;
using Reply = FakeRelay::Reply;

namespace {

// The realm sent in every challenge that error() builds, and the realm kAliceKey is derived with;
// the two agree, so an answer signed with kAliceKey fits the challenge that came before it.
const char* kTestRealm = "tarvik.test";
// success() signs every answer with this key. The case that signs with password "other" instead
// expects Garbage, so the run only takes answers signed under alice's "pw" key in this realm.
const IntegrityKey kAliceKey = long_term_key("alice", kTestRealm, "pw");
// The relayed address that every well-behaved Allocate answer hands out. The Connect test aims at
// ports 1 and 2 of this same host.
const tcp::endpoint kRelayed(asio::ip::make_address("61.10.0.100"), 50000);

bool is(const Message& m, Method method) { return m.method == static_cast<std::uint16_t>(method); }

// Answers m with an error of the same method and transaction. The code is split into its class and
// number, so 438 becomes the value bytes {0, 0, 4, 38}. with_nonce adds the realm and nonce that a
// challenge or a stale-nonce answer must carry.
Bytes error(const Message& m, int code, bool with_nonce = false) {
  MessageWriter w(static_cast<Method>(m.method), MessageClass::Error, m.transaction);
  const std::uint8_t value[4] = {0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
  w.add(attribute::kErrorCode, value);
  if (with_nonce) {
    w.add_text(attribute::kRealm, kTestRealm);
    w.add_text(attribute::kNonce, "nonce-1");
  }
  return w.finish();
}

// Answers m with a success of the same method and transaction, holding whatever the callback
// writes, signed with kAliceKey.
Bytes success(const Message& m, std::function<void(MessageWriter&)> attributes = {}) {
  MessageWriter w(static_cast<Method>(m.method), MessageClass::Success, m.transaction);
  if (attributes) attributes(w);
  return w.finish(kAliceKey);
}

// What a relay that does everything right answers; a test's script answers
// what it wants to differ and leaves the rest to this.
Reply well_behaved(const Message& m, std::uint32_t lifetime = 600) {
  // A request without MESSAGE-INTEGRITY draws a 401 with realm and nonce. That is how the first,
  // unsigned request of each run is challenged before the signed one is judged.
  const bool signed_request = m.find(attribute::kMessageIntegrity) != nullptr;
  if (!signed_request) return {error(m, 401, true)};
  if (is(m, Method::Allocate))
    return {success(m, [&](MessageWriter& w) {
      w.add_address(attribute::kXorRelayedAddress, kRelayed);
      w.add_u32(attribute::kLifetime, lifetime);
    })};
  if (is(m, Method::Refresh))
    return {success(m, [&](MessageWriter& w) { w.add_u32(attribute::kLifetime, lifetime); })};
  // CreatePermission and ConnectionBind succeed with no attributes. Any other method, Connect
  // among them, gets 400.
  if (is(m, Method::CreatePermission) || is(m, Method::ConnectionBind)) return {success(m)};
  return {error(m, 400)};
}

// A 300ms request timeout lets the silent and closed-connection cases end quickly within the test.
tarvik::net::RelayTimes quick_times() {
  tarvik::net::RelayTimes t;
  t.request_timeout = 300ms;
  t.first_retry = 30s;  // no second try within a test unless it says so
  return t;
}

}  // namespace

// Runs each case against a fresh relay. It expects a failure status with the case's reason, the
// relay's error code (0 where the relay sent none) and no relayed address.
TEST(RelayFaults, EachWayAnAllocationCanFailSaysWhy) {
  struct Case {
    const char* what;
    std::function<Reply(const Message&)> answer;
    RelayFailure failure;
    int code;
  };
  // The refusal cases pass unsigned requests to well_behaved, so the first Allocate is challenged
  // as usual. The refusal then arrives as the answer to the signed request that follows.
  const Case cases[] = {
      {"garbage instead of an answer", [](const Message&) { return Reply{Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', '\r', '\n', '\r', '\n', 0, 0, 0, 0}}; },
       RelayFailure::Garbage, 0},
      {"no answer", [](const Message&) { return Reply{}; }, RelayFailure::NoAnswer, 0},
      {"the connection closed", [](const Message&) { return Reply{{}, true}; }, RelayFailure::NoAnswer, 0},
      {"forbidden",
       [](const Message& m) { return m.find(attribute::kMessageIntegrity) ? Reply{error(m, 403)} : well_behaved(m); },
       RelayFailure::Forbidden, 403},
      {"quota",
       [](const Message& m) { return m.find(attribute::kMessageIntegrity) ? Reply{error(m, 486)} : well_behaved(m); },
       RelayFailure::Quota, 486},
      {"no TCP relaying",
       [](const Message& m) { return m.find(attribute::kMessageIntegrity) ? Reply{error(m, 442)} : well_behaved(m); },
       RelayFailure::Refused, 442},
      {"a success not signed with our key",
       [](const Message& m) {
         // Only the signed request gets the forged success. The unsigned one still draws the
         // normal challenge.
         if (!m.find(attribute::kMessageIntegrity)) return well_behaved(m);
         MessageWriter w(Method::Allocate, MessageClass::Success, m.transaction);
         w.add_address(attribute::kXorRelayedAddress, kRelayed);
         w.add_u32(attribute::kLifetime, 600);
         // This key comes from a different password, so the answer's integrity check fails and the
         // run reports Garbage rather than Ready.
         return Reply{w.finish(long_term_key("alice", kTestRealm, "other"))};
       },
       RelayFailure::Garbage, 0},
      {"a success without a relayed address",
       [](const Message& m) { return m.find(attribute::kMessageIntegrity) ? Reply{success(m)} : well_behaved(m); },
       RelayFailure::Garbage, 0},
      {"the permission refused",
       [](const Message& m) {
         // Allocate succeeds here, and only the signed CreatePermission is refused. The expected
         // Forbidden with no relayed address means a refused permission ends the allocation.
         return is(m, Method::CreatePermission) && m.find(attribute::kMessageIntegrity) ? Reply{error(m, 403)}
                                                                                         : well_behaved(m);
       },
       RelayFailure::Forbidden, 403},
      {"challenged again and again",
       [](const Message& m) { return Reply{error(m, 438, true)}; }, RelayFailure::WrongCredentials, 438},
  };
  // The connection index is ignored in this test: every connection gets the case's answers.
  for (const auto& c : cases) {
    FakeRelay relay([&](std::size_t, const Message& m) { return c.answer(m); });
    AllocationRun run(relay.setting(), quick_times());
    auto failed = run.wait_failed();
    ASSERT_TRUE(failed) << c.what;
    EXPECT_EQ(failed->failure, c.failure) << c.what;
    EXPECT_EQ(failed->code, c.code) << c.what;
    EXPECT_FALSE(failed->relayed) << c.what;
  }
}

// Only the first Refresh is refused, with 437. The run must report that failure and then, after
// first_retry, allocate again on its own.
TEST(RelayFaults, ARefusedRefreshEndsTheAllocationAndANewOneFollows) {
  std::atomic<int> allocations{0};
  std::atomic<bool> refuse_refresh{true};
  FakeRelay relay([&](std::size_t, const Message& m) {
    // Counts only signed Allocates, since each unsigned one just draws the 401 challenge.
    if (is(m, Method::Allocate) && m.find(attribute::kMessageIntegrity)) ++allocations;
    // exchange(false) turns the flag off on the first Refresh, so that one is refused and every
    // later Refresh gets the well-behaved answer.
    if (is(m, Method::Refresh) && refuse_refresh.exchange(false)) return Reply{error(m, 437)};
    return well_behaved(m, 2);  // refreshed after a second
  });
  auto times = quick_times();
  // Short enough for the second allocation to come well within the waits below.
  times.first_retry = 100ms;
  AllocationRun run(relay.setting(), times);
  ASSERT_TRUE(run.wait_ready());
  auto failed = run.wait_failed();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure, RelayFailure::Refused);
  EXPECT_EQ(failed->code, 437);
  // wait_ready(after) looks only at statuses after those already counted, so the first Ready
  // cannot satisfy it a second time.
  const std::size_t after = run.status_count();
  ASSERT_TRUE(run.wait_ready(after));
  // One allocation before the refused refresh and one after it.
  EXPECT_EQ(allocations.load(), 2);
}

TEST(RelayFaults, AttemptForAnIdTheRelayDoesNotKnowIsDroppedAndTheNextTaken) {
  std::vector<std::uint32_t> binds;
  std::mutex binds_mutex;
  FakeRelay relay([&](std::size_t connection, const Message& m) {
    // Connection 0 is the control connection. Only a signed ConnectionBind on a data connection
    // reaches the scripted answers below.
    if (connection == 0 || !is(m, Method::ConnectionBind) || !m.find(attribute::kMessageIntegrity))
      return well_behaved(m);
    auto id = read_u32(*m.find(attribute::kConnectionId));
    std::lock_guard lock(binds_mutex);
    binds.push_back(*id);
    // Any id but 5 is refused with 400, and that data connection is closed.
    if (*id != 5) return Reply{error(m, 400), true};
    // The peer's first bytes come right behind the answer.
    Bytes both = success(m);
    for (char c : std::string("peer bytes")) both.push_back(static_cast<std::uint8_t>(c));
    return Reply{both};
  });
  AllocationRun run(relay.setting(), quick_times());
  ASSERT_TRUE(run.wait_ready());
  // Builds a ConnectionAttempt indication naming the given id and a peer at port 50001 of the
  // relayed host.
  auto attempt = [](std::uint32_t id) {
    MessageWriter w(Method::ConnectionAttempt, MessageClass::Indication, TransactionId{9});
    w.add_u32(attribute::kConnectionId, id);
    w.add_address(attribute::kXorPeerAddress, tcp::endpoint(asio::ip::make_address("61.10.0.100"), 50001));
    return w.finish();
  };
  // Pushed on the control connection, the one the allocation itself was made on.
  relay.push(0, attempt(999));
  // A full second with nothing handed on: the refused bind must not surface as an incoming
  // connection.
  EXPECT_FALSE(run.wait_incoming(1s)) << "a data connection the relay refused was handed on";
  relay.push(0, attempt(5));
  auto in = run.wait_incoming();
  ASSERT_TRUE(in);
  // The ten bytes sent right behind the bind's success must reach the handed-on socket unchanged.
  EXPECT_EQ(read_exactly(*in, 10), "peer bytes");
  EXPECT_EQ(run.last_incoming_peer(), tcp::endpoint(asio::ip::make_address("61.10.0.100"), 50001))
      << "the connection is not handed on with the peer its attempt named";
  std::lock_guard lock(binds_mutex);
  // Both ids were bound, in the order their attempts came, so the refused attempt was tried rather
  // than skipped.
  EXPECT_EQ(binds, (std::vector<std::uint32_t>{999, 5}));
  // For 300ms after the latest status, no status other than Ready may appear.
  EXPECT_FALSE(run.wait_status([](const Status& s) { return s.state != State::Ready; }, run.status_count() - 1, 300ms))
      << "the allocation ended over one bad attempt";
}

TEST(RelayFaults, AConnectThePeerRefusesFailsAloneAndOneNobodyAnswersToo) {
  FakeRelay relay([&](std::size_t, const Message& m) {
    if (is(m, Method::Connect) && m.find(attribute::kMessageIntegrity)) {
      auto peer = read_address(*m.find(attribute::kXorPeerAddress), m.transaction);
      // A peer at port 1 is refused with 447. Any other peer, port 2 here, gets no answer, and the
      // Connect runs into the 300ms request timeout.
      if (peer && peer->port() == 1) return Reply{error(m, 447)};
      return Reply{};  // nobody answers
    }
    return well_behaved(m);
  });
  AllocationRun run(relay.setting(), quick_times());
  ASSERT_TRUE(run.wait_ready());
  // Counted before both Connects, so that any status either failure adds would show in the
  // comparison below.
  const std::size_t seen = run.status_count();
  EXPECT_FALSE(run.connect_to(tcp::endpoint(kRelayed.address(), 1)));
  EXPECT_FALSE(run.connect_to(tcp::endpoint(kRelayed.address(), 2)));
  EXPECT_EQ(run.status_count(), seen) << "the allocation changed over a failed Connect";
}
