// SPDX-License-Identifier: GPL-3.0-or-later
// Every link is TLS keyed by the lounge's password: who may join, what an
// earlier version is told, what a man in the middle sees and can change, and
// how hard guessing is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "session/raw_peer.h"
#include "session/relay.h"
#include "session/session_client.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

bool contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Both see each other's line.
void expect_chat(Client& a, Client& b, const std::string& tag) {
  ASSERT_EQ(a.send_text(tag + " from a"), DP_OK);
  ASSERT_EQ(b.send_text(tag + " from b"), DP_OK);
  EXPECT_TRUE(b.wait_until([&](auto&) {
    auto t = b.texts_from(a.id);
    return std::find(t.begin(), t.end(), tag + " from a") != t.end();
  }));
  EXPECT_TRUE(a.wait_until([&](auto&) {
    auto t = a.texts_from(b.id);
    return std::find(t.begin(), t.end(), tag + " from b") != t.end();
  }));
}

TEST(PrivateLounge, ThePasswordDecidesWhoJoins) {
  struct Case {
    const char* what;
    std::string host_password;
    std::string joiner_password;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"right password", "hiraku goma", "hiraku goma", DP_OK},
      {"Japanese password", "ひらけゴマ", "ひらけゴマ", DP_OK},
      {"wrong password", "hiraku goma", "hiraku gome", DPERR_WRONGPASSWORD},
      {"no password for a private lounge", "hiraku goma", "", DPERR_WRONGPASSWORD},
      {"a public lounge", "", "", DP_OK},
      {"a password for a public lounge", "", "hiraku goma", DPERR_WRONGPASSWORD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client host(fast_settings(free_port()));
    ASSERT_EQ(host.create(kTarvikApplication, c.host_password), DP_OK);
    Client joiner(fast_settings(free_port()));
    EXPECT_EQ(joiner.join(host.address(), c.joiner_password), c.expected);
    if (c.expected == DP_OK) {
      expect_chat(host, joiner, c.what);
    } else {
      // Refused before anything of the session: no player, no message.
      std::this_thread::sleep_for(200ms);
      host.drain();
      EXPECT_EQ(host.count_system(DPSYS_CREATEPLAYERORGROUP, 0), 0u);
      EXPECT_TRUE(std::none_of(host.received.begin(), host.received.end(),
                               [](const Received& r) { return r.is_system(DPSYS_CREATEPLAYERORGROUP); }));
      joiner.drain();
      EXPECT_TRUE(joiner.received.empty());
      std::vector<std::uint32_t> players;
      EXPECT_NE(joiner.session.enum_players(players), DP_OK);
      // The same client may try again with the right one.
      EXPECT_EQ(joiner.join(host.address(), c.host_password), DP_OK);
    }
  }
}

TEST(PrivateLounge, AWrongKeyGetsNoFrameOfTheSession) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "secret"), DP_OK);
  RawPeer raw(host.session.port());
  auto reply = raw.greet(kTarvikApplication);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, wire::GreetingStatus::Go);
  EXPECT_EQ(reply->flags, wire::kGreetingPasswordRequired);
  auto wrong = LoungeKey::derive("guess", reply->instance, kTestKeyCost);
  EXPECT_FALSE(raw.secure(*wrong));
  EXPECT_TRUE(raw.closed_within(3s));
}

TEST(PrivateLounge, TheSearchMarksAPrivateLounge) {
  for (bool with_password : {true, false}) {
    SCOPED_TRACE(with_password ? "private" : "public");
    Client host(fast_settings(free_port()));
    ASSERT_EQ(host.create(kTarvikApplication, with_password ? "secret" : ""), DP_OK);
    Client searcher(fast_settings(free_port()));
    searcher.session.set_address_prompt([&] { return std::optional<std::string>("127.0.0.1:" + std::to_string(host.session.port())); });
    std::vector<SessionDesc> found;
    ASSERT_EQ(searcher.session.enum_sessions(kTarvikApplication, found), DP_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ((found[0].flags & DPSESSION_PASSWORDREQUIRED) != 0, with_password);
  }
}

// A host that is not one of this version: takes the connection, reads what
// comes, answers with `answer` and closes (or waits).
class FakeHost {
 public:
  FakeHost(std::vector<std::uint8_t> answer, bool answer_at_all) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, answer, answer_at_all] {
      int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      std::uint8_t buf[512];
      (void)!::recv(c, buf, sizeof buf, 0);
      if (answer_at_all) (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(300ms);
      ::close(c);
    });
  }
  ~FakeHost() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(PrivateLounge, AnotherVersionIsToldAtOnce) {
  // An earlier client's hello in the clear: refused in its own words.
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "secret"), DP_OK);
  {
    RawPeer raw(host.session.port());
    wire::Hello h;
    h.application = kTarvikApplication;
    wire::Bytes v1 = wire::encode(h);
    v1[9] = 1;  // the version field of an earlier hello
    v1[10] = 0;
    raw.send(v1);
    auto reply = raw.read_frame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first, wire::Kind::Refuse);
    EXPECT_TRUE(raw.closed_within(3s));
  }
  {
    RawPeer raw(host.session.port());
    auto reply = raw.greet(kTarvikApplication, {}, wire::kProtocolVersion + 1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, wire::GreetingStatus::WrongVersion);
    EXPECT_TRUE(raw.closed_within(3s));
  }
  // This client against hosts that do not speak this version.
  wire::GreetingReply go;
  go.instance[0] = 1;
  wire::Bytes go_then_no_tls = wire::encode(go);
  for (char ch : std::string("HTTP/1.1 400 Bad Request\r\n\r\n")) go_then_no_tls.push_back(static_cast<std::uint8_t>(ch));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> answer;
    bool answer_at_all;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"an earlier host's welcome", wire::encode(wire::Welcome{}), true, DPERR_BADVERSION},
      {"a later host", wire::encode(wire::GreetingReply{7, wire::GreetingStatus::WrongVersion, {}, 0}), true,
       DPERR_BADVERSION},
      {"a host that speaks no TLS", go_then_no_tls, true, DPERR_BADVERSION},
      {"a host that closes without a word", {}, false, DPERR_CONNECTIONLOST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost fake(c.answer, c.answer_at_all);
    Client joiner(fast_settings(free_port()));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(joiner.join(fake.address(), "secret"), c.expected);
    // At once: well before the join's time-out (3 s here).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  }
}

TEST(PrivateLounge, ATamperedOrCutRecordClosesThatLink) {
  struct Case {
    const char* what;
    bool cut;  // otherwise one byte is flipped
  };
  const Case cases[] = {{"one byte flipped", false}, {"a record cut short", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client host(fast_settings(free_port()));
    ASSERT_EQ(host.create(kTarvikApplication, "secret"), DP_OK);
    Relay relay(host.session.port());
    Client member(fast_settings(free_port()));
    ASSERT_EQ(member.join(relay.address(), "secret"), DP_OK);
    ASSERT_TRUE(host.wait_until([&](auto&) { return host.count_system(DPSYS_CREATEPLAYERORGROUP, member.id) == 1; }));
    // The member's next long message is changed on its way.
    std::atomic<bool> done{false};
    relay.set_tamper([&](Relay::Direction d, std::vector<std::uint8_t>& chunk) {
      if (d != Relay::Direction::ToTarget || chunk.size() < 500 || done.exchange(true)) return true;
      if (c.cut) {
        chunk.resize(chunk.size() / 2);
        return false;
      }
      chunk[chunk.size() / 2] ^= 0x01;
      return true;
    });
    const std::string text(1000, 'q');
    ASSERT_EQ(member.send_text(text), DP_OK);
    // The link closes; the member comes back over a new one (a brief drop)
    // and sends the line again, or leaves. Either way the changed record
    // itself was never handed on.
    EXPECT_TRUE(host.wait_until([&](auto&) {
      return host.count_system(DPSYS_DESTROYPLAYERORGROUP, member.id) == 1 || !host.texts_from(member.id).empty();
    }));
    EXPECT_TRUE(done.load());
    for (const auto& got : host.texts_from(member.id)) EXPECT_EQ(got, text);
    EXPECT_LE(host.texts_from(member.id).size(), 1u);
  }
}

TEST(PrivateLounge, AListenerOnThePathReadsNoNameAndNoLine) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "secret"), DP_OK);
  Relay relay(host.session.port());
  Client member(fast_settings(free_port()));
  ASSERT_EQ(member.join(relay.address(), "secret"), DP_OK);
  // A name and a chat line, in ASCII and in CP932 (山田 / 正午に集合).
  const std::vector<std::vector<std::uint8_t>> secrets = {
      bytes_of("Yamada"),
      bytes_of("meet at the old well at noon"),
      {0x8E, 0x52, 0x93, 0x63},
      {0x90, 0xB3, 0x8C, 0xDF, 0x82, 0xC9, 0x8F, 0x57, 0x8D, 0x87},
  };
  std::string line;
  for (const auto& s : secrets) line += std::string(s.begin(), s.end()) + " ";
  ASSERT_EQ(member.send_text(line), DP_OK);
  ASSERT_EQ(host.send_text(line), DP_OK);
  EXPECT_TRUE(host.wait_until([&](auto&) { return host.texts_from(member.id) == std::vector<std::string>{line}; }));
  EXPECT_TRUE(member.wait_until([&](auto&) { return member.texts_from(host.id) == std::vector<std::string>{line}; }));
  auto seen = relay.recorded();
  ASSERT_GT(seen.size(), 2 * line.size());
  for (const auto& s : secrets) EXPECT_FALSE(contains(seen, s));
  EXPECT_FALSE(contains(seen, bytes_of("secret")));
}

TEST(PrivateLounge, TheHostChangesInsideAPrivateLounge) {
  const std::string password = "鍵のかかった部屋";
  auto host = std::make_unique<Client>(fast_settings(free_port()));
  ASSERT_EQ(host->create(kTarvikApplication, password), DP_OK);
  Client a(fast_settings(free_port()));
  ASSERT_EQ(a.join(host->address(), password), DP_OK);
  Client b(fast_settings(free_port()));
  ASSERT_EQ(b.join(host->address(), password), DP_OK);
  const std::uint32_t old_host = host->id;
  host.reset();  // the host goes; a, the oldest member, takes over
  EXPECT_TRUE(a.wait_until([&](auto&) { return a.count_system(DPSYS_HOST, a.id) == 1; }));
  EXPECT_TRUE(b.wait_until([&](auto&) { return b.count_system(DPSYS_DESTROYPLAYERORGROUP, old_host) == 1; }));
  EXPECT_TRUE(a.session.is_host());
  expect_chat(a, b, "after the change");
  // A newcomer still needs the password.
  Client wrong(fast_settings(free_port()));
  EXPECT_EQ(wrong.join(a.address(), "guess"), DPERR_WRONGPASSWORD);
  Client newcomer(fast_settings(free_port()));
  ASSERT_EQ(newcomer.join(a.address(), password), DP_OK);
  expect_chat(b, newcomer, "newcomer");
}

TEST(PrivateLounge, GuessingIsCutOffPerAddress) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "right"), DP_OK);
  for (std::size_t i = 0; i < kMaxFailedHandshakes; ++i) {
    Client guesser(fast_settings(free_port()));
    EXPECT_EQ(guesser.join(host.address(), "guess " + std::to_string(i)), DPERR_WRONGPASSWORD) << i;
  }
  // Now even the right password is turned away from this address, unheard.
  Client late(fast_settings(free_port()));
  EXPECT_EQ(late.join(host.address(), "right"), DPERR_TOOMANYTRIES);
  {
    RawPeer raw(host.session.port());
    auto reply = raw.greet(kTarvikApplication);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, wire::GreetingStatus::TooManyTries);
    EXPECT_TRUE(raw.closed_within(3s));
  }
  // Another address is not held back.
  RawPeer other(host.session.port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  EXPECT_TRUE(other.enter(kTarvikApplication, "right"));
}

// Guesses side by side count like guesses in a row: connections greeted 20
// at once from one address, wave after wave, get no more than five
// go-aheads to the key check in the minute.
TEST(PrivateLounge, GuessesSideBySideCountLikeGuessesInARow) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "right"), DP_OK);
  wire::Greeting greeting;
  greeting.application = kTarvikApplication;
  std::shared_ptr<const LoungeKey> wrong;
  std::size_t go_aheads = 0;
  std::size_t waves = 0;
  for (std::size_t in_wave = 1; in_wave > 0 && waves < 10; ++waves) {
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 20; ++i) peers.push_back(std::make_unique<RawPeer>(host.session.port(), "127.0.0.3"));
    for (auto& p : peers) p->send(wire::encode(greeting));
    in_wave = 0;
    for (auto& p : peers) {
      auto f = p->read_frame(2000ms);
      if (!f) continue;
      ASSERT_EQ(f->first, wire::Kind::GreetingReply);
      auto reply = wire::parse_greeting_reply(f->second);
      ASSERT_TRUE(reply);
      // Busy: the five were in their key check, or it made room for a newer one.
      if (reply->status == wire::GreetingStatus::TooManyTries || reply->status == wire::GreetingStatus::Busy) continue;
      ASSERT_EQ(reply->status, wire::GreetingStatus::Go);
      ++in_wave;
      if (!wrong) wrong = LoungeKey::derive("guess", reply->instance, kTestKeyCost);
      EXPECT_FALSE(p->secure(*wrong));
    }
    go_aheads += in_wave;
  }
  std::cout << "[ figure ] " << waves << " waves of 20 connections greeted at once from one address: " << go_aheads
            << " handshakes\n";
  EXPECT_EQ(go_aheads, kMaxFailedHandshakes);
  RawPeer same(host.session.port(), "127.0.0.3");
  auto reply = same.greet(kTarvikApplication);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, wire::GreetingStatus::TooManyTries);
  RawPeer other(host.session.port(), "127.0.0.4");
  EXPECT_TRUE(other.enter(kTarvikApplication, "right"));
}

// An address whose five guesses are all in their key check is busy for the
// moment, not out of tries: its next greeting is told Busy, and Go once the
// keys are proved; TooManyTries comes only once the five have failed. A
// joiner told Busy greets again and gets in, as players behind one address
// do when they all come at once.
TEST(PrivateLounge, AnAddressWithItsGuessesInTheKeyCheckIsBusyNotOutOfTries) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "right"), DP_OK);
  const auto key_of = [&](const std::string& password) {
    RawPeer probe(host.session.port(), "127.0.0.9");
    auto reply = probe.greet(kTarvikApplication);
    return LoungeKey::derive(password, reply ? reply->instance : Guid{}, kTestKeyCost);
  };
  const auto right = key_of("right");
  const auto wrong = key_of("guess");
  const auto five_go_aheads = [&](const char* from) {
    std::vector<std::unique_ptr<RawPeer>> out;
    for (std::size_t i = 0; i < kMaxFailedHandshakes; ++i) {
      out.push_back(std::make_unique<RawPeer>(host.session.port(), from));
      auto reply = out.back()->greet(kTarvikApplication);
      EXPECT_TRUE(reply && reply->status == wire::GreetingStatus::Go) << from << " " << i;
    }
    return out;
  };
  const auto next_answer = [&](const char* from) {
    RawPeer next(host.session.port(), from);
    auto reply = next.greet(kTarvikApplication);
    return reply ? reply->status : wire::GreetingStatus{};
  };
  {
    SCOPED_TRACE("the keys proved");
    auto in_check = five_go_aheads("127.0.0.6");
    EXPECT_EQ(next_answer("127.0.0.6"), wire::GreetingStatus::Busy);
    for (auto& p : in_check) {
      ASSERT_TRUE(p->secure(*right));
      // The welcome shows the host is through the handshake (and gave the guess back).
      wire::Hello hello;
      hello.application = kTarvikApplication;
      p->send(wire::encode(hello));
      auto welcome = p->read_frame();
      ASSERT_TRUE(welcome);
      EXPECT_EQ(welcome->first, wire::Kind::Welcome);
    }
    EXPECT_EQ(next_answer("127.0.0.6"), wire::GreetingStatus::Go);
  }
  {
    SCOPED_TRACE("the keys refused");
    auto in_check = five_go_aheads("127.0.0.7");
    EXPECT_EQ(next_answer("127.0.0.7"), wire::GreetingStatus::Busy);
    for (auto& p : in_check) EXPECT_FALSE(p->secure(*wrong));
    EXPECT_EQ(next_answer("127.0.0.7"), wire::GreetingStatus::TooManyTries);
  }
  {
    SCOPED_TRACE("a joiner told Busy");
    auto in_check = five_go_aheads("127.0.0.1");
    std::thread let_go([&] {
      std::this_thread::sleep_for(500ms);  // the joiner has been told Busy by then, most likely
      in_check.clear();                    // links that broke: no guesses
    });
    Client joiner(fast_settings(free_port()));
    EXPECT_EQ(joiner.join(host.address(), "right"), DP_OK);
    let_go.join();
  }
}

// Only a key offered and refused is a guess. Connections that break after
// the go-ahead, before a key or after the host took the right one, or that
// go wrong in any other way once the right key was offered, leave the
// address free: behind a shared address, one player's bad link (or a member
// giving up half-way on a crowded new host) locks nobody out. (Every
// connection here reaches the host through a relay, from one address.)
TEST(PrivateLounge, ABrokenConnectionIsNoGuess) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "right"), DP_OK);
  Relay relay(host.session.port());
  std::atomic<bool> cut_after_the_key{false};
  relay.set_tamper([&](Relay::Direction d, std::vector<std::uint8_t>& chunk) {
    // The host's answer to a key it took: anything longer than the
    // greeting's reply. It never arrives, and the link is cut.
    if (!cut_after_the_key || d != Relay::Direction::FromTarget || chunk.size() <= 64) return true;
    chunk.clear();
    return false;
  });
  struct Case {
    const char* what;
    std::function<void(RawPeer&, const LoungeKey&)> after_go;
  };
  const Case cases[] = {
      {"the end of the stream after the go-ahead", [](RawPeer& raw, const LoungeKey&) { raw.finish_sending(); }},
      {"no TLS after the go-ahead", [](RawPeer& raw, const LoungeKey&) { raw.send(wire::Bytes(64, 0x41)); }},
      {"the right key offered, then no TLS",
       [](RawPeer& raw, const LoungeKey& right) {
         raw.offer_key(right);
         raw.send(wire::Bytes(64, 0x41));
       }},
      {"the right key, then a broken link",
       [&](RawPeer& raw, const LoungeKey& right) {
         cut_after_the_key = true;
         EXPECT_FALSE(raw.secure(right));
         cut_after_the_key = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t i = 0; i < 2 * kMaxFailedHandshakes; ++i) {
      RawPeer raw(relay.port());
      auto reply = raw.greet(kTarvikApplication);
      ASSERT_TRUE(reply);
      ASSERT_EQ(reply->status, wire::GreetingStatus::Go) << "attempt " << i;
      auto right = LoungeKey::derive("right", reply->instance, kTestKeyCost);
      c.after_go(raw, *right);
      EXPECT_TRUE(raw.closed_within(3s));
    }
  }
  Client joiner(fast_settings(free_port()));
  EXPECT_EQ(joiner.join(relay.address(), "right"), DP_OK);
}

// A member's listener is there for members coming back after a host
// change: a newcomer is told "not the host" before any key check, and
// guesses there are cut off as at the host.
TEST(PrivateLounge, AMemberTakesNoNewcomerAndCountsGuessesToo) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "right"), DP_OK);
  Client member(fast_settings(free_port()));
  ASSERT_EQ(member.join(host.address(), "right"), DP_OK);
  {
    RawPeer raw(member.session.port());
    auto reply = raw.greet(kTarvikApplication);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, wire::GreetingStatus::NotHost);
    EXPECT_TRUE(raw.closed_within(3s));
  }
  Client misled(fast_settings(free_port()));
  EXPECT_EQ(misled.join(member.address(), "right"), DPERR_NOSESSIONS);
  for (std::size_t i = 0; i < kMaxFailedHandshakes; ++i) {
    RawPeer raw(member.session.port(), "127.0.0.5");
    auto reply = raw.greet(kTarvikApplication, {}, wire::kProtocolVersion, wire::HelloMode::Rejoin);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, wire::GreetingStatus::Go) << i;
    EXPECT_FALSE(raw.secure(*LoungeKey::derive("guess", reply->instance, kTestKeyCost)));
  }
  RawPeer late(member.session.port(), "127.0.0.5");
  auto reply = late.greet(kTarvikApplication, {}, wire::kProtocolVersion, wire::HelloMode::Rejoin);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, wire::GreetingStatus::TooManyTries);
  expect_chat(host, member, "still members");
}

TEST(PrivateLounge, HostileLoadLeavesTheHostJoinable) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(kTarvikApplication, "secret"), DP_OK);
  Client member(fast_settings(free_port()));
  ASSERT_EQ(member.join(host.address(), "secret"), DP_OK);
  for (int i = 0; i < 300; ++i) {
    RawPeer garbage(host.session.port());
    garbage.send({0x16, 0x03, 0x01, 0xFF, 0xFF, 'x', 'y', 'z'});
  }
  std::vector<std::unique_ptr<RawPeer>> held;
  for (int i = 0; i < 200; ++i) held.push_back(std::make_unique<RawPeer>(host.session.port()));
  Client joiner(fast_settings(free_port()));
  EXPECT_EQ(joiner.join(host.address(), "secret"), DP_OK);
  expect_chat(member, joiner, "under load");
}

}  // namespace
}  // namespace tarvik::net::testing
