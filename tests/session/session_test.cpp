// SPDX-License-Identifier: GPL-3.0-or-later
// The session over real sockets on loopback, every client in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "session/raw_peer.h"
#include "session/session_client.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

// True when any entry is a system message of the given kind whose system id equals `id`, which
// lets a wait target the create, destroy or host notice of one particular player.
bool has_system(const std::vector<Received>& got, std::uint32_t kind, std::uint32_t id) {
  return std::any_of(got.begin(), got.end(), [&](const Received& r) { return r.is_system(kind) && r.system_id() == id; });
}

// Counts entries whose sender is `from`; system messages carry DPID_SYSMSG as sender, so passing a
// player id counts only that player's data.
std::size_t count_from(const std::vector<Received>& got, std::uint32_t from) {
  return std::count_if(got.begin(), got.end(), [&](const Received& r) { return r.from == from; });
}

// Each client gets its own free port with fast settings. The helpers use EXPECT rather than
// ASSERT, so a failed create or join is reported and the test carries on with that client.
class SessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<Client> make_host() {
    auto host = std::make_unique<Client>(fast_settings(free_port()));
    EXPECT_EQ(host->create(), DP_OK);
    return host;
  }
  std::unique_ptr<Client> make_member(const Client& host) {
    auto c = std::make_unique<Client>(fast_settings(free_port()));
    EXPECT_EQ(c->join(host.address()), DP_OK);
    return c;
  }
};

// Host plus 49 members fill 50 seats; the set of ids proves all 50 are distinct and that 0 is
// never handed out.
TEST_F(SessionTest, FiftyPlayersMeetAndTheFiftyFirstIsRefused) {
  auto host = make_host();
  EXPECT_TRUE(host->session.is_host());
  std::vector<std::unique_ptr<Client>> members;
  for (int i = 0; i < 49; ++i) members.push_back(make_member(*host));

  std::set<std::uint32_t> ids{host->id};
  for (auto& m : members) {
    EXPECT_FALSE(m->session.is_host());
    ids.insert(m->id);
  }
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.count(0), 0u);

  // Every client learns of every player who came after it.
  EXPECT_TRUE(host->wait_until([&](auto& got) {
    // The host saw all 49 members arrive; members[0] joined second, so only the 48 who came after
    // it are announced to it.
    return std::count_if(got.begin(), got.end(), [](auto& r) { return r.is_system(DPSYS_CREATEPLAYERORGROUP); }) == 49;
  }));
  EXPECT_TRUE(members[0]->wait_until([&](auto& got) {
    return std::count_if(got.begin(), got.end(), [](auto& r) { return r.is_system(DPSYS_CREATEPLAYERORGROUP); }) == 48;
  }));
  // The first, second and last to arrive must all list exactly the same 50 ids, including players
  // who were already there before they joined.
  for (auto* c : {host.get(), members[0].get(), members[48].get()}) {
    std::vector<std::uint32_t> players;
    ASSERT_EQ(c->session.enum_players(players), DP_OK);
    EXPECT_EQ(std::set<std::uint32_t>(players.begin(), players.end()), ids);
  }

  // Opened by hand instead of through join() so the refusal code itself can be checked.
  Client late(fast_settings(free_port()));
  SessionDesc d;
  d.application = kTarvikApplication;
  d.host_address = host->address();
  EXPECT_EQ(late.session.open(d, OpenMode::Join), DPERR_SESSIONFULL);

  // A seat that frees up can be taken again, and its id is new.
  std::uint32_t gone = members.back()->id;
  // Dropping the last member's Client must make the host report that player destroyed; only after
  // that report is the seat free for the next join.
  members.pop_back();
  ASSERT_TRUE(host->wait_until([&](auto& got) { return has_system(got, DPSYS_DESTROYPLAYERORGROUP, gone); }));
  Client again(fast_settings(free_port()));
  ASSERT_EQ(again.join(host->address()), DP_OK);
  // The new id must differ from all 50 handed out before, the departed one included.
  EXPECT_EQ(ids.count(again.id), 0u);
}

TEST_F(SessionTest, BroadcastReachesEveryOtherMemberOnceInOneOrder) {
  auto host = make_host();
  std::vector<std::unique_ptr<Client>> members;
  for (int i = 0; i < 3; ++i) members.push_back(make_member(*host));
  std::vector<Client*> all{host.get()};
  for (auto& m : members) all.push_back(m.get());

  // Each text is "sender id:sequence", sent round by round so that the four senders interleave.
  constexpr int kEach = 30;
  for (int n = 0; n < kEach; ++n)
    for (auto* c : all) ASSERT_EQ(c->send_text(std::to_string(c->id) + ":" + std::to_string(n)), DP_OK);

  for (auto* c : all) {
    // With four clients, each receiver waits for 30 × 3 = 90 texts from the others.
    ASSERT_TRUE(c->wait_until([&](auto& got) {
      std::size_t n = 0;
      for (auto* o : all)
        if (o != c) n += count_from(got, o->id);
      return n == kEach * (all.size() - 1);
    })) << "client " << c->id;
    EXPECT_EQ(count_from(c->received, c->id), 0u) << "a message came back to its sender";
    for (auto* o : all) {
      if (o == c) continue;
      std::vector<std::string> expected;
      for (int n = 0; n < kEach; ++n) expected.push_back(std::to_string(o->id) + ":" + std::to_string(n));
      // Per sender, the texts must arrive as 0 to 29 in sending order, with none lost or repeated.
      EXPECT_EQ(c->texts_from(o->id), expected);
    }
  }
  // Two receivers see the messages of the senders they share in the same order.
  auto common = [&](Client* c, Client* skip1, Client* skip2) {
    std::vector<std::string> out;
    for (auto& r : c->received)
      if (r.from != DPID_SYSMSG && r.from != skip1->id && r.from != skip2->id) out.push_back(r.text());
    return out;
  };
  EXPECT_EQ(common(members[0].get(), members[0].get(), members[1].get()),
            common(members[1].get(), members[0].get(), members[1].get()));
}

TEST_F(SessionTest, AFastSenderIsHeldBackAndNobodyIsDropped) {
  auto host = make_host();
  std::vector<std::unique_ptr<Client>> members;
  for (int i = 0; i < 8; ++i) members.push_back(make_member(*host));
  Client& sender = *members[0];

  // Far more than the network takes at once: send() says busy, nothing is lost.
  constexpr int kMessages = 3000;
  // 3000 × 2244 bytes is 6,732,000 bytes per receiver, hence the clear() further down.
  std::string payload(2244, 'x');
  int busy = 0;
  for (int n = 0; n < kMessages; ++n) {
    std::int32_t r;
    // DPERR_BUSY is answered by resending the same payload after 1 ms; any other result must be
    // DP_OK, so busy means push back, never loss.
    while ((r = sender.send_text(payload)) == DPERR_BUSY) {
      ++busy;
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(r, DP_OK);
  }
  for (auto* c : {host.get(), members[1].get(), members[7].get()}) {
    // Up to 30 s for all 3000; no destroy messages may appear, so no player was dropped for
    // falling behind.
    EXPECT_TRUE(c->wait_until([&](auto& got) { return count_from(got, sender.id) == kMessages; }, 30s));
    EXPECT_EQ(std::count_if(c->received.begin(), c->received.end(),
                            [](auto& r) { return r.is_system(DPSYS_DESTROYPLAYERORGROUP); }),
              0);
    c->received.clear();  // 6.7 MB each
  }
  // Recorded rather than asserted, so a run that never saw busy still passes.
  RecordProperty("busy_answers", busy);
}

TEST_F(SessionTest, SendChecksItsArguments) {
  auto host = make_host();
  std::uint8_t byte = 1;
  // A sender id other than the caller's own, null data with a nonzero size, and a payload of
  // exactly kMaxFrame bytes are each refused with DPERR_INVALIDPARAMS.
  EXPECT_EQ(host->session.send(host->id + 1, DPID_ALLPLAYERS, DPSEND_GUARANTEED, &byte, 1), DPERR_INVALIDPARAMS);
  EXPECT_EQ(host->session.send(host->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, nullptr, 1), DPERR_INVALIDPARAMS);
  std::vector<std::uint8_t> huge(kMaxFrame);
  EXPECT_EQ(host->session.send(host->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, huge.data(), huge.size()),
            DPERR_INVALIDPARAMS);
  host->session.close();
  // After close, send reports the connection lost and receive finds nothing queued.
  EXPECT_EQ(host->session.send(host->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, &byte, 1), DPERR_CONNECTIONLOST);
  std::uint32_t from = 0;
  std::vector<std::uint8_t> data;
  EXPECT_EQ(host->session.receive(from, data), DPERR_NOMESSAGES);
}

TEST_F(SessionTest, AMemberCannotSendInAnothersName) {
  auto host = make_host();
  auto member = make_member(*host);
  // RawPeer speaks the wire protocol straight to the host's port and joins as a player of its own.
  RawPeer raw(host->session.port());
  std::uint32_t raw_id = raw.join_as_player(kTarvikApplication);
  ASSERT_NE(raw_id, 0u);
  std::string text = "forged";
  // The frame names the member as its sender, yet both clients must attribute it to raw_id, so the
  // sender comes from the connection rather than the frame.
  raw.send(wire::encode_data(member->id, 1, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  for (auto* c : {host.get(), member.get()}) {
    ASSERT_TRUE(c->wait_until([&](auto& got) { return count_from(got, raw_id) == 1; }));
    EXPECT_EQ(c->texts_from(raw_id), std::vector<std::string>{"forged"});
    EXPECT_EQ(count_from(c->received, member->id), 0u);
  }
}

TEST_F(SessionTest, APlayerWhoClosesLeavesForEverybody) {
  auto host = make_host();
  auto a = make_member(*host);
  auto b = make_member(*host);
  std::uint32_t gone = b->id;
  EXPECT_EQ(b->session.close(), DP_OK);
  for (auto* c : {host.get(), a.get()}) {
    ASSERT_TRUE(c->wait_until([&](auto& got) { return has_system(got, DPSYS_DESTROYPLAYERORGROUP, gone); }));
    std::vector<std::uint32_t> players;
    c->session.enum_players(players);
    EXPECT_EQ(std::count(players.begin(), players.end(), gone), 0);
    EXPECT_EQ(players.size(), 2u);
  }
  // The host closing hands the session on: the member left becomes host.
  std::uint32_t old_host = host->id;
  // With b gone, a is the only one left: it must receive DPSYS_HOST naming itself and exactly one
  // destroy for the old host.
  host->session.close();
  ASSERT_TRUE(a->wait_until([&](auto& got) { return has_system(got, DPSYS_HOST, a->id); }));
  EXPECT_EQ(a->count_system(DPSYS_DESTROYPLAYERORGROUP, old_host), 1u);
  EXPECT_TRUE(a->session.is_host());
  // And takes newcomers.
  auto late = make_member(*a);
  EXPECT_TRUE(a->wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, late->id); }));
}

TEST_F(SessionTest, SystemMessagesHaveTheTwelveByteLayout) {
  auto host = make_host();
  auto member = make_member(*host);
  // The first thing the host receives after the join is the notice for that member.
  ASSERT_TRUE(host->wait_until([&](auto& got) { return !got.empty(); }));
  const Received& r = host->received.front();
  EXPECT_EQ(r.from, DPID_SYSMSG);
  // Expected: a first little-endian 32-bit word of 3, a second word of zero, then the member's id.
  // For example, id 0x01020304 gives bytes 04 03 02 01 at offsets 8 to 11.
  std::vector<std::uint8_t> expected(12, 0);
  expected[0] = 3;
  for (int i = 0; i < 4; ++i) expected[8 + i] = static_cast<std::uint8_t>(member->id >> (8 * i));
  EXPECT_EQ(r.data, expected);
}

TEST_F(SessionTest, JoinFailsCleanly) {
  Client c(fast_settings(free_port()));
  SessionDesc d;
  d.application = kTarvikApplication;
  // The port was free when asked for, so nothing listens there; only a negative result is
  // required, not a particular code.
  d.host_address = "127.0.0.1:" + std::to_string(free_port());  // nobody there
  EXPECT_LT(c.session.open(d, OpenMode::Join), 0);
  d.host_address = "not an address";
  EXPECT_EQ(c.session.open(d, OpenMode::Join), DPERR_INVALIDPARAMS);
  // Still usable afterwards.
  auto host = make_host();
  EXPECT_EQ(c.join(host->address()), DP_OK);
  // A session of another application is not joined.
  Client other(fast_settings(free_port()));
  // Flipping the lowest bit of the first application byte gives a different application, and the
  // host's session must not be offered for it.
  d.application[0] ^= 1;
  d.host_address = host->address();
  EXPECT_EQ(other.session.open(d, OpenMode::Join), DPERR_NOSESSIONS);
}

TEST_F(SessionTest, TheInstanceIsTheOpenSessionsAndAnswersOnAnyThread) {
  Client idle(fast_settings(free_port()));
  // An all-zero Guid means no session is open.
  EXPECT_EQ(idle.session.instance(), Guid{}) << "no session open";
  auto host = make_host();
  const Guid instance = host->session.instance();
  EXPECT_NE(instance, Guid{});

  // A member asks from its notification, on its own I/O thread: asking must
  // not wait for that thread.
  PeerSession member(fast_settings(free_port()));
  std::vector<Provider> providers;
  member.enum_connections(providers);
  member.initialize_connection(providers.at(0));
  SessionDesc d;
  d.application = kTarvikApplication;
  d.host_address = host->address();
  ASSERT_EQ(member.open(d, OpenMode::Join), DP_OK);
  EXPECT_EQ(member.instance(), instance);
  std::promise<Guid> asked;
  std::once_flag once;
  std::uint32_t member_id = 0;
  // The callback can fire for every message; call_once keeps set_value to one call, since a second
  // call on a std::promise throws.
  ASSERT_EQ(member.create_player(member_id, [&] { std::call_once(once, [&] { asked.set_value(member.instance()); }); }),
            DP_OK);
  ASSERT_EQ(host->send_text("hello"), DP_OK);
  std::future<Guid> answer = asked.get_future();
  if (answer.wait_for(5s) != std::future_status::ready) {
    // The member's I/O thread is stuck in the call: its session could never
    // be destroyed, so the test ends here rather than hang.
    ADD_FAILURE() << "instance() from the I/O thread waited for itself";
    // std::_Exit skips stdio flushing, so output written so far is flushed first.
    std::fflush(stdout);
    std::_Exit(1);
  }
  EXPECT_EQ(answer.get(), instance);

  member.close();
  EXPECT_EQ(member.instance(), Guid{}) << "closed";
  host->session.close();
  EXPECT_EQ(host->session.instance(), Guid{});
}

}  // namespace
}  // namespace tarvik::net::testing
