// SPDX-License-Identifier: GPL-3.0-or-later
// What a misbehaving peer sends to the host's port costs it its own
// connection and nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "session/link_relay.h"
#include "session/raw_peer.h"
#include "session/session_client.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

wire::Bytes hello_body_frame(std::uint8_t magic0, std::uint16_t version) {
  wire::Hello h;
  h.application = kTarvikApplication;
  wire::Bytes f = wire::encode(h);
  f[5] = magic0;
  f[9] = static_cast<std::uint8_t>(version);
  f[10] = static_cast<std::uint8_t>(version >> 8);
  return f;
}

wire::Bytes length_only(std::uint32_t length, std::uint8_t kind) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24), kind};
}

class HardeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lag a member may have, shortened: a peer that confirms nothing is
    // cut off within seconds.
    SessionSettings host_settings = fast_settings(free_port());
    host_settings.max_member_lag = 3s;
    host = std::make_unique<Client>(host_settings);
    ASSERT_EQ(host->create(), DP_OK);
    member = std::make_unique<Client>(fast_settings(free_port()));
    ASSERT_EQ(member->join(host->address()), DP_OK);
  }

  // A broadcast still goes both ways between host and member.
  void expect_session_goes_on() {
    std::string tag = "still here " + std::to_string(++round);
    ASSERT_EQ(member->send_text(tag), DP_OK);
    ASSERT_EQ(host->send_text(tag), DP_OK);
    EXPECT_TRUE(host->wait_until([&](auto&) {
      auto t = host->texts_from(member->id);
      return !t.empty() && t.back() == tag;
    }));
    EXPECT_TRUE(member->wait_until([&](auto&) {
      auto t = member->texts_from(host->id);
      return !t.empty() && t.back() == tag;
    }));
  }

  std::unique_ptr<Client> host;
  std::unique_ptr<Client> member;
  int round = 0;
};

TEST_F(HardeningTest, BadHandshakesAndFramesDropOnlyThatConnection) {
  wire::Bytes oversized = length_only(static_cast<std::uint32_t>(kMaxFrame) + 1, 9);
  wire::Bytes hello = wire::encode(wire::Hello{});
  wire::Bytes truncated(hello.begin(), hello.begin() + 20);
  wire::Bytes greeting = wire::encode(wire::Greeting{wire::kProtocolVersion, kTarvikApplication, {}});
  wire::Bytes truncated_greeting(greeting.begin(), greeting.begin() + 20);
  wire::Bytes bad_magic_greeting = greeting;
  bad_magic_greeting[5] = 'X';
  wire::Bytes not_a_hello = wire::encode_data(1, 1, wire::Bytes{1, 2});
  struct Case {
    const char* what;
    bool inside_tls;  // sent after the greeting and the handshake with the right key
    wire::Bytes bytes;
    bool then_close;  // the peer stops writing after the bytes
  };
  const Case cases[] = {
      {"garbage", false, {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}, false},
      {"a greeting of wrong magic", false, bad_magic_greeting, false},
      {"oversized frame", false, oversized, false},
      {"a frame before the greeting", false, not_a_hello, false},
      {"truncated greeting, then the end", false, truncated_greeting, true},
      {"truncated greeting, then silence", false, truncated_greeting, false},
      {"garbage instead of the TLS handshake", false, [&] {
         wire::Bytes b = greeting;
         b.insert(b.end(), 64, 0x41);
         return b;
       }(), false},
      {"a hello of wrong magic", true, hello_body_frame('X', wire::kProtocolVersion), false},
      {"a hello of another version", true, hello_body_frame('T', wire::kProtocolVersion + 1), false},
      {"oversized frame inside", true, oversized, false},
      {"a frame before the hello", true, not_a_hello, false},
      {"truncated hello, then the end", true, truncated, true},
      {"truncated hello, then silence", true, truncated, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer raw(host->session.port());
    ASSERT_TRUE(raw.connected());
    if (c.inside_tls) {
      ASSERT_TRUE(raw.enter(kTarvikApplication));
    }
    raw.send(c.bytes);
    if (c.then_close) raw.finish_sending();
    EXPECT_TRUE(raw.closed_within(3s));
    expect_session_goes_on();
  }
}

// Records count among the frames: one the host cannot rebuild exactly costs
// the sender its link before anybody sees anything of it.
TEST_F(HardeningTest, APlayerThatBreaksTheProtocolLeaves) {
  const std::vector<std::uint8_t> record(wire::kRecordSize, 'r');
  const std::vector<std::uint8_t> not_zstd{1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<wire::Bytes(std::uint32_t id)> bytes;  // of the player with that id
  };
  const Case cases[] = {
      {"garbage", [](std::uint32_t) { return wire::Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x01}; }},
      {"a host's frame", [](std::uint32_t) { return wire::encode_kick(wire::RefuseReason::Full); }},
      {"an oversized data frame",
       [](std::uint32_t) { return length_only(static_cast<std::uint32_t>(kMaxFrame) + 1, 9); }},
      {"a record in a data frame, uncoded", [&](std::uint32_t id) { return wire::encode_data(id, 1, record); }},
      {"a record coded against one it never sent",
       [&](std::uint32_t id) { return wire::encode_record(id, 1, wire::RecordBase::Previous, not_zstd); }},
      {"a record whose coding does not decompress",
       [&](std::uint32_t id) { return wire::encode_record(id, 1, wire::RecordBase::None, not_zstd); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer raw(host->session.port());
    std::uint32_t id = raw.join_as_player(kTarvikApplication);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(member->wait_until([&](auto&) { return member->count_system(DPSYS_CREATEPLAYERORGROUP, id) == 1; }));
    raw.send(c.bytes(id));
    EXPECT_TRUE(raw.closed_within(3s));
    for (auto* c2 : {host.get(), member.get()}) {
      EXPECT_TRUE(c2->wait_until([&](auto&) { return c2->count_system(DPSYS_DESTROYPLAYERORGROUP, id) == 1; }));
      EXPECT_TRUE(c2->texts_from(id).empty());  // would have come before its leaving
    }
    expect_session_goes_on();
  }
}

TEST_F(HardeningTest, AnotherApplicationIsRefused) {
  Guid other = kTarvikApplication;
  other[0] ^= 1;
  // At the greeting, in the clear.
  {
    RawPeer raw(host->session.port());
    auto reply = raw.greet(other);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, wire::GreetingStatus::WrongSession);
    EXPECT_TRUE(raw.closed_within(3s));
  }
  // And at the hello, inside TLS.
  RawPeer raw(host->session.port());
  ASSERT_TRUE(raw.enter(kTarvikApplication));
  wire::Hello h;
  h.application = other;
  raw.send(wire::encode(h));
  auto reply = raw.read_frame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->first, wire::Kind::Refuse);
  EXPECT_EQ(wire::parse_refuse(reply->second), wire::RefuseReason::WrongSession);
  EXPECT_TRUE(raw.closed_within(3s));
}

TEST_F(HardeningTest, ARejoinNeedsTheSessionAndTheToken) {
  // The session instance, as any joiner learns it from the welcome.
  RawPeer joiner(host->session.port());
  ASSERT_TRUE(joiner.enter(kTarvikApplication));
  wire::Hello join;
  join.application = kTarvikApplication;
  joiner.send(wire::encode(join));
  auto welcome = joiner.read_frame();
  ASSERT_TRUE(welcome && welcome->first == wire::Kind::Welcome);
  Guid instance = wire::parse_welcome(welcome->second)->instance;

  struct Case {
    const char* what;
    bool right_instance;
    wire::RefuseReason expected;
  };
  const Case cases[] = {
      {"another session", false, wire::RefuseReason::WrongSession},
      {"a guessed token", true, wire::RefuseReason::NotAccepted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer raw(host->session.port());
    ASSERT_TRUE(raw.enter(kTarvikApplication));
    wire::Hello h;
    h.mode = wire::HelloMode::Rejoin;
    h.application = kTarvikApplication;
    if (c.right_instance) h.instance = instance;
    h.id = member->id;
    h.token.fill(0x42);
    raw.send(wire::encode(h));
    auto reply = raw.read_frame();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->first, wire::Kind::Refuse);
    EXPECT_EQ(wire::parse_refuse(reply->second), c.expected);
    EXPECT_TRUE(raw.closed_within(3s));
  }
  // The member whose id was claimed is still in the session.
  expect_session_goes_on();
}

TEST_F(HardeningTest, ASeatWithoutAPlayerIsGivenBack) {
  RawPeer raw(host->session.port());
  ASSERT_TRUE(raw.enter(kTarvikApplication));
  wire::Hello hello;
  hello.application = kTarvikApplication;
  raw.send(wire::encode(hello));
  auto welcome = raw.read_frame();
  ASSERT_TRUE(welcome && welcome->first == wire::Kind::Welcome);
  // Alive (heartbeats) but never creating a player: the seat goes back after
  // the join time-out (3 s in these settings).
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    raw.send(wire::encode_frame(wire::Kind::Heartbeat));
    closed = raw.closed_within(200ms);
  }
  EXPECT_TRUE(closed);
  expect_session_goes_on();
}

TEST_F(HardeningTest, APlayerThatTalksButNeverReadsIsDropped) {
  RawPeer raw(host->session.port());
  std::uint32_t id = raw.join_as_player(kTarvikApplication);
  ASSERT_NE(id, 0u);
  // It keeps sending heartbeats and reads nothing.
  std::atomic<bool> stop{false};
  std::thread heart([&] {
    while (!stop) {
      raw.send(wire::encode_frame(wire::Kind::Heartbeat));
      std::this_thread::sleep_for(100ms);
    }
  });
  // Far more than the sockets on the way hold.
  std::string payload(2244, 'z');
  constexpr int kMessages = 12000;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  for (int n = 0; n < kMessages; ++n) {
    std::int32_t r;
    while ((r = member->send_text(payload)) == DPERR_BUSY) {
      if (std::chrono::steady_clock::now() > deadline) {
        stop = true;
        heart.join();
        FAIL() << "the session stayed stuck behind the peer that reads nothing";
      }
      std::this_thread::sleep_for(1ms);
    }
    if (r != DP_OK) {
      stop = true;
      heart.join();
      FAIL() << "send failed: " << r;
    }
  }
  EXPECT_TRUE(host->wait_until([&](auto&) { return host->texts_from(member->id).size() == kMessages; }, 30s));
  // Records go coded, a few bytes each here: the kernel's buffers may hold
  // the whole flood, and what shows the peer reads nothing is its heartbeats,
  // which never say it had a frame.
  EXPECT_TRUE(host->wait_until([&](auto&) { return host->count_system(DPSYS_DESTROYPLAYERORGROUP, id) == 1; }, 10s));
  EXPECT_EQ(host->count_system(DPSYS_DESTROYPLAYERORGROUP, member->id), 0u);
  stop = true;
  heart.join();
  host->received.clear();
  expect_session_goes_on();
}

TEST_F(HardeningTest, SilentConnectionsAreBoundedAndTimedOut) {
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (std::size_t i = 0; i < kMaxPendingConnections + 16; ++i)
    idle.push_back(std::make_unique<RawPeer>(host->session.port()));
  expect_session_goes_on();
  // Beyond the cap the oldest make room at once; the rest go within the keep-alive time.
  std::size_t closed = 0;
  for (auto& r : idle) closed += r->closed_within(3s) ? 1 : 0;
  EXPECT_EQ(closed, idle.size());
  expect_session_goes_on();
}

// One address opening connections as fast as it can, greeting some and
// holding them, keeps nobody else out: a joiner from another address that
// takes its time between the go-ahead and its key (a slow machine making
// it) is never pushed out, and a real joiner gets in.
TEST_F(HardeningTest, AFloodFromOneAddressKeepsOthersIn) {
  // Connections from 127.0.0.2, a quarter of them greeted, until it goes.
  struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread thread;
    explicit Flood(std::uint16_t port)
        : thread([this, port] {
            wire::Greeting greeting;
            greeting.application = kTarvikApplication;
            std::deque<std::unique_ptr<RawPeer>> held;
            for (int n = 0; !stop && n < 20000; ++n) {
              auto p = std::make_unique<RawPeer>(port, "127.0.0.2");
              if (n % 4 == 0) p->send(wire::encode(greeting));
              held.push_back(std::move(p));
              if (held.size() > 2 * kMaxPendingConnections) held.pop_front();
              ++opened;
            }
          }) {}
    ~Flood() {
      stop = true;
      thread.join();
    }
  };
  auto flood = std::make_unique<Flood>(host->session.port());
  std::atomic<int>& opened = flood->opened;
  auto flood_passes = [&](int connections) {
    const int until = opened + connections;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (opened < until && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return opened >= until;
  };
  ASSERT_TRUE(flood_passes(2 * kMaxPendingConnections));

  RawPeer slow(host->session.port());
  auto reply = slow.greet(kTarvikApplication);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, wire::GreetingStatus::Go);
  auto key = LoungeKey::derive("", reply->instance, kTestKeyCost);
  EXPECT_TRUE(flood_passes(4 * kMaxPendingConnections));
  ASSERT_TRUE(slow.secure(*key)) << "pushed out by another address's connections";
  wire::Hello hello;
  hello.application = kTarvikApplication;
  slow.send(wire::encode(hello));
  auto welcome = slow.read_frame();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->first, wire::Kind::Welcome);

  Client joiner(fast_settings(free_port()));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(joiner.join(host->address()), DP_OK);
  std::cout << "[ figure ] a join while one address floods the host ("
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()
            << " ms, " << opened << " connections opened by then)\n";
  flood.reset();
  expect_session_goes_on();
}

// Where the connections not through their handshake reach the cap, the
// address holding the most that wait for their go-ahead makes room, its
// oldest first; one answered Go is never pushed out.
TEST(HandshakeRoom, AFullTableMakesRoomFromTheAddressHoldingTheMost) {
  SessionSettings settings = fast_settings(free_port());
  settings.keepalive_timeout = 30s;  // nothing here times out meanwhile
  Client host(settings);
  ASSERT_EQ(host.create(), DP_OK);
  auto from = [](int a, int b) { return "127.0." + std::to_string(a) + "." + std::to_string(b); };
  // Twenty addresses hold three each, then one holds four: the cap is reached.
  std::vector<std::unique_ptr<RawPeer>> three_each;
  for (int a = 1; a <= 20; ++a)
    for (int k = 0; k < 3; ++k) three_each.push_back(std::make_unique<RawPeer>(host.session.port(), from(1, a).c_str()));
  std::vector<std::unique_ptr<RawPeer>> four;
  for (int k = 0; k < 4; ++k) four.push_back(std::make_unique<RawPeer>(host.session.port(), from(1, 99).c_str()));
  ASSERT_EQ(three_each.size() + four.size(), kMaxPendingConnections);

  // A newcomer from yet another address: connections are taken in the
  // order they came, so room was made by the time it is answered.
  RawPeer newcomer(host.session.port(), from(2, 1).c_str());
  auto reply = newcomer.greet(kTarvikApplication);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, wire::GreetingStatus::Go);
  EXPECT_TRUE(four[0]->closed_within(1000ms)) << "the oldest of the address holding the most";
  for (std::size_t i = 1; i < four.size(); ++i) EXPECT_FALSE(four[i]->closed_within(1ms)) << i;
  for (std::size_t i = 0; i < three_each.size(); ++i) EXPECT_FALSE(three_each[i]->closed_within(1ms)) << i;

  // Many more from other addresses push out every connection still waiting,
  // but not the newcomer answered Go, which then proves the key.
  std::vector<std::unique_ptr<RawPeer>> later;
  for (std::size_t i = 0; i < 2 * kMaxPendingConnections; ++i)
    later.push_back(std::make_unique<RawPeer>(host.session.port(), from(3, static_cast<int>(i % 200) + 1).c_str()));
  for (auto& p : three_each) EXPECT_TRUE(p->closed_within(1000ms));
  auto key = LoungeKey::derive("", reply->instance, kTestKeyCost);
  EXPECT_TRUE(newcomer.secure(*key));
}

// With every unfinished handshake answered Go there is none waiting to
// give up: a newcomer is still told Busy, not closed unanswered, so that a
// member coming back after a host change greets again instead of taking the
// new host for gone and going on to the next one.
TEST(HandshakeRoom, WithNoRoomAtAllANewcomerIsToldBusy) {
  SessionSettings settings = fast_settings(free_port());
  settings.keepalive_timeout = 30s;  // nothing here times out meanwhile
  Client host(settings);
  ASSERT_EQ(host.create(), DP_OK);
  // Five go-aheads from each address (its guesses), until the cap.
  std::vector<std::unique_ptr<RawPeer>> in_key_check;
  for (int a = 1; in_key_check.size() < kMaxPendingConnections; ++a)
    for (std::size_t k = 0; k < kMaxFailedHandshakes && in_key_check.size() < kMaxPendingConnections; ++k) {
      const std::string from = "127.0.4." + std::to_string(a);
      in_key_check.push_back(std::make_unique<RawPeer>(host.session.port(), from.c_str()));
      auto reply = in_key_check.back()->greet(kTarvikApplication);
      ASSERT_TRUE(reply && reply->status == wire::GreetingStatus::Go) << from << " " << k;
    }
  RawPeer newcomer(host.session.port(), "127.0.5.1");
  auto reply = newcomer.greet(kTarvikApplication);
  ASSERT_TRUE(reply) << "closed unanswered";
  EXPECT_EQ(reply->status, wire::GreetingStatus::Busy);
  EXPECT_TRUE(newcomer.closed_within(1000ms));
}

// A member that cannot take what the lounge sends (here one that takes
// 16 KiB every 4 s, through a relay: just enough never to keep a write
// waiting for the keep-alive time) holds nobody back: the host never stops
// reading, nobody else is refused a send or leaves, every line arrives, and
// the slow member is cut off and learns why.
TEST(SlowMember, IsCutOffWhateverItsPaceAndHoldsNobodyBack) {
  // A lounge's own keep-alive, in which taking something every 4 s is alive;
  // the lag a member may have is shortened for the test.
  auto settings = [] {
    SessionSettings s = fast_settings(free_port());
    s.keepalive_timeout = 5s;
    s.heartbeat_interval = 1s;
    s.max_member_lag = 3s;
    return s;
  };
  Client host(settings());
  ASSERT_EQ(host.create(), DP_OK);
  std::vector<std::unique_ptr<Client>> talkers;
  for (int i = 0; i < 3; ++i) {
    talkers.push_back(std::make_unique<Client>(settings()));
    ASSERT_EQ(talkers.back()->join(host.address()), DP_OK);
  }
  LinkRelay slow_way(host.session.port());
  slow_way.set_pace(16 * 1024, 4s);
  Client slow(settings());
  ASSERT_EQ(slow.join(slow_way.address()), DP_OK);
  std::vector<Client*> everybody{&host};
  for (auto& t : talkers) everybody.push_back(t.get());
  for (Client* c : everybody)
    ASSERT_TRUE(c->wait_until([&](auto&) { return c->count_system(DPSYS_CREATEPLAYERORGROUP, slow.id) == 1; }));

  // Everybody else says a line the size of a record every 100 ms, each one
  // noise unlike the one before, so that it costs its whole size coded.
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::vector<int> said(everybody.size(), 0);
  std::vector<std::thread> chat;
  for (std::size_t i = 0; i < everybody.size(); ++i)
    chat.emplace_back([&, i] {
      std::mt19937 noise(static_cast<std::uint32_t>(i));
      std::string line(2244, ' ');
      while (!stop) {
        for (char& c : line) c = static_cast<char>(noise());
        if (everybody[i]->send_text(line) == DP_OK)
          ++said[i];
        else
          ++refused;
        std::this_thread::sleep_for(100ms);
      }
    });
  const auto t0 = std::chrono::steady_clock::now();
  const bool cut = slow.wait_until([&](auto&) { return slow.count_system(DPSYS_SESSIONLOST, slow.id) == 1; }, 60s);
  const auto took = std::chrono::steady_clock::now() - t0;
  stop = true;
  for (auto& t : chat) t.join();
  ASSERT_TRUE(cut) << "the slow member was never cut off";
  std::cout << "[ figure ] a member taking 16 KiB every 4 s among " << everybody.size()
            << " saying a 2244-byte line every 100 ms is cut off after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_EQ(slow.session.lost_reason(), LostReason::TooSlow);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(host.session.stats().reads_held, 0u) << "the host stopped reading for one member";
  for (std::size_t i = 0; i < everybody.size(); ++i) {
    Client& c = *everybody[i];
    EXPECT_TRUE(c.wait_until([&](auto&) {
      if (c.count_system(DPSYS_DESTROYPLAYERORGROUP, slow.id) != 1) return false;
      for (std::size_t j = 0; j < everybody.size(); ++j)
        if (j != i && c.texts_from(everybody[j]->id).size() != static_cast<std::size_t>(said[j])) return false;
      return true;
    }, 20s)) << i;
    for (Client* other : everybody) EXPECT_EQ(c.count_system(DPSYS_DESTROYPLAYERORGROUP, other->id), 0u);
    c.received.clear();
  }
}

}  // namespace
}  // namespace tarvik::net::testing
