// SPDX-License-Identifier: GPL-3.0-or-later
// A member's link to the host breaks under it: it comes back by itself with
// its id and token, and neither side loses or repeats a message, also when
// the link was made with a new host after a host change; past the
// keep-alive time it has left; a stranger with the id and no token is
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "session/link_relay.h"
#include "session/raw_peer.h"
#include "session/session_client.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

bool has_system(const std::vector<Received>& got, std::uint32_t kind, std::uint32_t id) {
  return std::any_of(got.begin(), got.end(), [&](const Received& r) { return r.is_system(kind) && r.system_id() == id; });
}

// Texts the size of a lounge record: they travel coded against the sender's
// previous one on the link, and what is sent again after a break must still
// arrive exact (each one's filler differs from the one before, so that a
// record rebuilt on the wrong one shows).
std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(prefix + std::to_string(i) + " ");
    out.back().resize(wire::kRecordSize, static_cast<char>('a' + i % 26));
  }
  return out;
}

// Sends every text, waiting while the session says it is busy.
void send_all(Client& c, const std::vector<std::string>& texts, std::chrono::milliseconds gap) {
  for (const auto& t : texts) {
    while (c.send_text(t) == DPERR_BUSY) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(gap);
  }
}

// Polls what no session message signals.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<Client>(fast_settings(free_port()));
    ASSERT_EQ(host->create(), DP_OK);
    relay = std::make_unique<LinkRelay>(host->session.port());
    away = std::make_unique<Client>(fast_settings(free_port()));
    ASSERT_EQ(away->join(relay->address()), DP_OK);
    other = std::make_unique<Client>(fast_settings(free_port()));
    ASSERT_EQ(other->join(host->address()), DP_OK);
    ASSERT_TRUE(away->wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, other->id); }));
    ASSERT_TRUE(host->wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, other->id); }));
  }

  std::unique_ptr<Client> host;
  std::unique_ptr<LinkRelay> relay;
  std::unique_ptr<Client> away;
  std::unique_ptr<Client> other;
};

// The link breaks three times while everybody talks: both ways (each side
// sees its connection end) or on the member's side only (the host keeps a
// link that leads nowhere, which the second connection replaces).
TEST_F(ResumeTest, ABrokenLinkComesBackWithNothingLostOrRepeated) {
  for (const bool member_side_only : {false, true}) {
    SCOPED_TRACE(member_side_only ? "member side only" : "both sides");
    const std::string tag = member_side_only ? "m" : "b";
    const auto from_away = numbered(tag + "away", 300), from_host = numbered(tag + "host", 300),
               from_other = numbered(tag + "other", 300);
    std::thread a([&] { send_all(*away, from_away, 1ms); });
    std::thread h([&] { send_all(*host, from_host, 1ms); });
    std::thread o([&] { send_all(*other, from_other, 1ms); });
    const int links_before = relay->links_made();
    std::chrono::milliseconds longest{0};
    for (int k = 0; k < 3; ++k) {
      std::this_thread::sleep_for(80ms);
      const auto broke = std::chrono::steady_clock::now();
      relay->break_links(member_side_only);
      // Back when the relay has carried a new link and the host hears it again.
      while (relay->links_made() < links_before + k + 1 && std::chrono::steady_clock::now() - broke < 5s)
        std::this_thread::sleep_for(1ms);
      longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - broke));
    }
    a.join();
    h.join();
    o.join();
    std::cout << "[ figure ] link taken up again within " << longest.count() << " ms of the break\n";
    EXPECT_EQ(relay->links_made(), links_before + 3);

    auto texts_with = [&](const Client& c, std::uint32_t from) {
      std::vector<std::string> out;
      for (const auto& t : c.texts_from(from))
        if (t.starts_with(tag)) out.push_back(t);
      return out;
    };
    EXPECT_TRUE(host->wait_until([&](auto&) { return texts_with(*host, away->id).size() >= from_away.size(); }));
    EXPECT_TRUE(other->wait_until([&](auto&) { return texts_with(*other, away->id).size() >= from_away.size(); }));
    EXPECT_TRUE(away->wait_until([&](auto&) {
      return texts_with(*away, host->id).size() >= from_host.size() && texts_with(*away, other->id).size() >= from_other.size();
    }));
    std::this_thread::sleep_for(200ms);
    for (Client* c : {host.get(), other.get(), away.get()}) c->drain();
    EXPECT_EQ(texts_with(*host, away->id), from_away);
    EXPECT_EQ(texts_with(*other, away->id), from_away);
    EXPECT_EQ(texts_with(*away, host->id), from_host);
    EXPECT_EQ(texts_with(*away, other->id), from_other);
    // Nobody saw it leave, and it never saw itself out.
    EXPECT_EQ(host->count_system(DPSYS_DESTROYPLAYERORGROUP, away->id), 0u);
    EXPECT_EQ(other->count_system(DPSYS_DESTROYPLAYERORGROUP, away->id), 0u);
    EXPECT_EQ(away->count_system(DPSYS_DESTROYPLAYERORGROUP, host->id), 0u);
    EXPECT_EQ(away->count_system(DPSYS_SESSIONLOST, away->id), 0u);
    EXPECT_FALSE(away->session.is_host());
  }
}

// The way back stays shut past the keep-alive time: the others see the
// member leave once, and the member gets the lost-session path.
TEST_F(ResumeTest, ADropLongerThanTheKeepAliveLeavesAsBefore) {
  relay->set_blocked(true);
  const auto broke = std::chrono::steady_clock::now();
  relay->break_links();
  ASSERT_TRUE(host->wait_until([&](auto& got) { return has_system(got, DPSYS_DESTROYPLAYERORGROUP, away->id); }, 8s));
  const auto seen_gone = std::chrono::steady_clock::now() - broke;
  std::cout << "[ figure ] a member cut off is seen gone after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(seen_gone).count() << " ms\n";
  EXPECT_TRUE(other->wait_until([&](auto& got) { return has_system(got, DPSYS_DESTROYPLAYERORGROUP, away->id); }));
  EXPECT_TRUE(away->wait_until([&](auto& got) { return has_system(got, DPSYS_SESSIONLOST, away->id); }, 10s));
  EXPECT_EQ(host->count_system(DPSYS_DESTROYPLAYERORGROUP, away->id), 1u);
  // The session goes on for those left.
  ASSERT_EQ(other->send_text("still here"), DP_OK);
  EXPECT_TRUE(host->wait_until([&](auto&) { return !host->texts_from(other->id).empty(); }));
}

// A member that ends on purpose says goodbye and is gone at once, not
// awaited back; a host that ends is replaced without waiting either.
TEST_F(ResumeTest, EndingOnPurposeLeavesAtOnce) {
  const auto t0 = std::chrono::steady_clock::now();
  away->session.close();
  ASSERT_TRUE(host->wait_until([&](auto& got) { return has_system(got, DPSYS_DESTROYPLAYERORGROUP, away->id); }, 800ms));
  std::cout << "[ figure ] a member that ends is seen gone after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()
            << " ms\n";
  const auto t1 = std::chrono::steady_clock::now();
  host->session.close();
  ASSERT_TRUE(other->wait_until([&](auto&) { return other->session.is_host(); }, 800ms));
  std::cout << "[ figure ] a host that ends is replaced after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t1).count()
            << " ms\n";
}

// An address list set while a member is away on a brief drop reaches it
// after it is back: the list of a member that stayed (sent by the host while
// the other was away), and the away member's own (set while it had no link).
// Each list names first a relay to its owner's port at 127.0.0.2; after the
// host ends, its owner is the new host, and the other member must come to it
// through that relay, which only the list names.
TEST(ResumeReachTest, AddressListsSetWhileAMemberIsAwayReachItAfterItsReturn) {
  for (const bool lister_is_away : {false, true}) {
    SCOPED_TRACE(lister_is_away ? "the away member's own list" : "the list of a member that stayed");
    Client host(fast_settings(free_port()));
    ASSERT_EQ(host.create(), DP_OK);
    LinkRelay link(host.session.port());
    // The one who joins first is the oldest member: it hosts next.
    Client first(fast_settings(free_port())), second(fast_settings(free_port()));
    Client& away = lister_is_away ? first : second;
    Client& stayed = lister_is_away ? second : first;
    Client& lister = lister_is_away ? away : stayed;
    Client& seeker = lister_is_away ? stayed : away;
    ASSERT_EQ(first.join(lister_is_away ? link.address() : host.address()), DP_OK);
    ASSERT_EQ(second.join(lister_is_away ? host.address() : link.address()), DP_OK);
    ASSERT_TRUE(host.wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, second.id); }));
    ASSERT_TRUE(first.wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, second.id); }));

    LinkRelay way_in(lister.session.port(), "127.0.0.2");
    link.set_held(true);
    link.break_links();
    lister.session.set_reachable({"L127.0.0.2:" + std::to_string(way_in.port())});
    std::this_thread::sleep_for(300ms);  // the list travels while the link is down
    link.set_held(false);
    ASSERT_TRUE(eventually([&] { return link.links_made() == 2; }));
    ASSERT_EQ(away.send_text("back"), DP_OK);
    ASSERT_TRUE(host.wait_until([&](auto&) { return host.texts_from(away.id) == std::vector<std::string>{"back"}; }));
    ASSERT_EQ(host.count_system(DPSYS_DESTROYPLAYERORGROUP, away.id), 0u) << "a brief drop, not a leave";
    std::this_thread::sleep_for(200ms);  // the lists after the return

    host.session.close();
    ASSERT_TRUE(eventually([&] { return lister.session.is_host(); }));
    ASSERT_EQ(seeker.send_text("found you"), DP_OK);
    EXPECT_TRUE(lister.wait_until([&](auto&) {
      auto texts = lister.texts_from(seeker.id);
      return !texts.empty() && texts.back() == "found you";
    }, 3s));
    EXPECT_EQ(way_in.links_made(), 1) << "the new host was reached at the first address of its list";
  }
}

// After a host change, what the new host sends a member that is not back yet
// waits for it: here the host's address list, which a member does not count
// for a resume, and messages both ways, which it does. A brief drop later
// must find the host's count of the link equal to the member's. The drop
// comes after a quiet spell longer than a link's log keeps a frame, so the
// host's log holds just what the member missed: a count one too high asks
// for a frame that is no longer there and puts the member out, while a
// message sent twice would be dropped by its running number unseen.
TEST(ResumeHeldReachTest, ABriefDropAfterAHostChangeWithAHeldAddressListLosesAndRepeatsNothing) {
  Client old_host(fast_settings(free_port()));
  ASSERT_EQ(old_host.create(), DP_OK);
  // The one who joins first hosts next.
  const SessionSettings next_settings = fast_settings(free_port());
  Client next(next_settings), member(fast_settings(free_port()));
  ASSERT_EQ(next.join(old_host.address()), DP_OK);
  ASSERT_EQ(member.join(old_host.address()), DP_OK);
  ASSERT_TRUE(next.wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, member.id); }));

  // The member reaches the next host through a relay that the next host's
  // list names first: the test decides when it is back and breaks its link.
  LinkRelay way_in(next.session.port(), "127.0.0.2");
  const std::vector<std::string> list{"L127.0.0.2:" + std::to_string(way_in.port())};
  next.session.set_reachable(list);
  ASSERT_EQ(next.send_text("listed"), DP_OK);  // relayed after the list: the member has the list once it has this
  ASSERT_TRUE(member.wait_until([&](auto&) { return member.texts_from(next.id) == std::vector<std::string>{"listed"}; }));

  way_in.set_held(true);
  old_host.session.close();
  ASSERT_TRUE(eventually([&] { return next.session.is_host(); }));
  // While the member is still on its way: the new host's list and its
  // messages are held for it, the member's own wait in its outbox.
  next.session.set_reachable(list);
  const auto held = numbered("held", 5), waited = numbered("waited", 5);
  send_all(next, held, 0ms);
  send_all(member, waited, 0ms);
  std::vector<std::uint32_t> players;
  ASSERT_EQ(next.session.enum_players(players), DP_OK);  // runs after the list and the messages
  ASSERT_NE(std::find(players.begin(), players.end(), member.id), players.end()) << "the member is awaited";
  way_in.set_held(false);
  ASSERT_TRUE(eventually([&] { return way_in.links_made() == 1; }));

  auto have_all = [](Client& c, std::uint32_t from, std::size_t n) {
    return c.wait_until([&](auto&) { return c.texts_from(from).size() >= n; });
  };
  std::vector<std::string> from_next{"listed"}, from_member;
  from_next.insert(from_next.end(), held.begin(), held.end());
  from_member.insert(from_member.end(), waited.begin(), waited.end());
  ASSERT_TRUE(have_all(member, next.id, from_next.size()));
  ASSERT_TRUE(have_all(next, member.id, from_member.size()));

  const auto later = numbered("later", 5), answered = numbered("answered", 5);
  send_all(next, later, 0ms);
  send_all(member, answered, 0ms);
  from_next.insert(from_next.end(), later.begin(), later.end());
  from_member.insert(from_member.end(), answered.begin(), answered.end());
  ASSERT_TRUE(have_all(member, next.id, from_next.size()));
  ASSERT_TRUE(have_all(next, member.id, from_member.size()));

  // Quiet for longer than a link's log keeps a frame (twice the keep-alive
  // time and a heartbeat), then the brief drop, with messages both ways.
  std::this_thread::sleep_for(2 * next_settings.keepalive_timeout + next_settings.heartbeat_interval + 300ms);
  way_in.set_held(true);
  way_in.break_links();
  const auto missed = numbered("missed", 5), away = numbered("away", 5);
  send_all(next, missed, 0ms);
  send_all(member, away, 0ms);
  ASSERT_EQ(next.session.enum_players(players), DP_OK);  // the host has logged what the member missed
  way_in.set_held(false);
  from_next.insert(from_next.end(), missed.begin(), missed.end());
  from_member.insert(from_member.end(), away.begin(), away.end());

  EXPECT_TRUE(eventually([&] { return way_in.links_made() == 2; })) << "back through the same way";
  EXPECT_TRUE(have_all(member, next.id, from_next.size()));
  EXPECT_TRUE(have_all(next, member.id, from_member.size()));
  std::this_thread::sleep_for(200ms);  // anything sent twice comes by now
  next.drain();
  member.drain();
  EXPECT_EQ(member.texts_from(next.id), from_next);
  EXPECT_EQ(next.texts_from(member.id), from_member);
  EXPECT_EQ(next.count_system(DPSYS_DESTROYPLAYERORGROUP, member.id), 0u);
  EXPECT_EQ(member.count_system(DPSYS_DESTROYPLAYERORGROUP, next.id), 0u);
  EXPECT_EQ(member.count_system(DPSYS_SESSIONLOST, member.id), 0u);
  EXPECT_EQ(next.count_system(DPSYS_SESSIONLOST, next.id), 0u);
  EXPECT_TRUE(next.session.is_host());
}

// A connection that claims the member's id without its token is refused,
// and the member stays as it was.
TEST_F(ResumeTest, ARejoinWithTheWrongTokenIsRefused) {
  RawPeer forger(host->session.port());
  ASSERT_TRUE(forger.enter(kTarvikApplication));
  wire::Token wrong_token;
  wrong_token.fill(0x5a);
  forger.send_rejoin_hello(kTarvikApplication, forger.instance(), away->id, wrong_token);
  forger.send(wire::encode_resume(0));
  auto answer = forger.read_frame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first, wire::Kind::Refuse);
  EXPECT_EQ(wire::parse_refuse(answer->second), wire::RefuseReason::NotAccepted);
  EXPECT_TRUE(forger.closed_within(2000ms));

  ASSERT_EQ(away->send_text("mine"), DP_OK);
  EXPECT_TRUE(host->wait_until([&](auto&) { return host->texts_from(away->id) == std::vector<std::string>{"mine"}; }));
  EXPECT_EQ(host->count_system(DPSYS_DESTROYPLAYERORGROUP, away->id), 0u);
}

// A member played by hand, to see its tokens and what a host sends it.
struct RawMember {
  std::unique_ptr<RawPeer> link;
  std::uint32_t id = 0;
  wire::Token token{};
  Guid instance{};

  bool join(const Client& host) {
    link = std::make_unique<RawPeer>(host.session.port());
    id = link->join_as_player(kTarvikApplication);
    token = link->token();
    instance = link->instance();
    return id != 0;
  }
  // Comes back to `host` with `with` as a member does after a host change,
  // saying first what it had of whom: the host's first answer.
  std::optional<std::pair<wire::Kind, std::vector<std::uint8_t>>> come_back(const Client& host, const wire::Token& with,
                                                                          const std::vector<wire::HadEntry>& had = {}) {
    link = std::make_unique<RawPeer>(host.session.port());
    if (!link->enter(kTarvikApplication, "", kTestKeyCost, wire::HelloMode::Rejoin)) return std::nullopt;
    if (!had.empty()) link->send(wire::encode_had(had));
    link->send_rejoin_hello(kTarvikApplication, instance, id, with);
    return link->read_frame();
  }
  // Alive on its link (heartbeats, and it reads what comes) until stopped.
  void keep_alive(std::atomic<bool>& stop) {
    while (!stop) {
      link->send(wire::encode_heartbeat(0));
      (void)link->read_frame(100ms);
    }
  }
};

std::optional<wire::RefuseReason> refusal(const std::optional<std::pair<wire::Kind, std::vector<std::uint8_t>>>& f) {
  if (!f || f->first != wire::Kind::Refuse) return std::nullopt;
  return wire::parse_refuse(f->second);
}

// A member coming back to a new host gets a new token, and the one it came
// back with stops working: every host it went through has seen it. The
// others learn the new verifier, so that the next host takes the member
// back with its new token, and only with it.
TEST(TokenTest, ATokenUsedBeforeAHostChangeIsRefusedAfterIt) {
  auto first_host = std::make_unique<Client>(fast_settings(free_port()));
  ASSERT_EQ(first_host->create(), DP_OK);
  auto second_host = std::make_unique<Client>(fast_settings(free_port()));
  ASSERT_EQ(second_host->join(first_host->address()), DP_OK);
  Client third_host(fast_settings(free_port()));
  ASSERT_EQ(third_host.join(first_host->address()), DP_OK);
  RawMember member;
  ASSERT_TRUE(member.join(*first_host));
  const wire::Token first_token = member.token;
  ASSERT_TRUE(third_host.wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, member.id); }));
  // The new token follows the welcome.
  auto new_token = [&] {
    auto f = member.link->read_frame();
    return f && f->first == wire::Kind::NewToken ? wire::parse_new_token(f->second) : std::nullopt;
  };

  std::atomic<bool> stop{false};
  std::thread alive([&] { member.keep_alive(stop); });
  first_host->session.close();
  stop = true;
  alive.join();
  ASSERT_TRUE(eventually([&] { return second_host->session.is_host(); }));
  auto answer = member.come_back(*second_host, first_token);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->first, wire::Kind::Welcome);
  const auto second_token = new_token();
  ASSERT_TRUE(second_token);
  EXPECT_NE(*second_token, first_token);
  RawMember stale{nullptr, member.id, first_token, member.instance};  // the same member, on a link of its own
  stop = false;
  alive = std::thread([&] { member.keep_alive(stop); });
  EXPECT_EQ(refusal(stale.come_back(*second_host, first_token)), wire::RefuseReason::NotAccepted)
      << "the token from before the host change";
  // The third host has what the second sent at the member's return by the
  // time a line sent after it arrives.
  ASSERT_EQ(second_host->send_text("after the return"), DP_OK);
  ASSERT_TRUE(third_host.wait_until([&](auto&) { return !third_host.texts_from(second_host->id).empty(); }));

  second_host->session.close();
  stop = true;
  alive.join();
  ASSERT_TRUE(eventually([&] { return third_host.session.is_host(); }));
  EXPECT_EQ(refusal(stale.come_back(third_host, first_token)), wire::RefuseReason::NotAccepted);
  answer = member.come_back(third_host, *second_token);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->first, wire::Kind::Welcome) << "the new token, which the third host learned";
  const auto third_token = new_token();
  ASSERT_TRUE(third_token);
  EXPECT_NE(*third_token, *second_token);
}

// While the host changes, what is sent for a member still on its way waits
// for it, bounded by bytes with what each frame costs: many tiny messages
// put nobody out, and a member that missed more than the bound leaves.
TEST(HeldFramesTest, TheNewHostHoldsForAMemberOnItsWayByBytes) {
  struct Case {
    const char* what;
    int messages;
    std::size_t size;
    bool kept;
  };
  const Case cases[] = {
      {"5000 empty messages", 5000, 0, true},
      {"past the bound in bytes", static_cast<int>(kMaxHeldBytes / 2244) + 100, 2244, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionSettings settings = fast_settings(free_port());
    settings.migration_grace = 20s;  // the member takes its time
    auto old_host = std::make_unique<Client>(settings);
    ASSERT_EQ(old_host->create(), DP_OK);
    settings.port = free_port();
    Client next(settings);  // joins first: hosts next
    ASSERT_EQ(next.join(old_host->address()), DP_OK);
    settings.port = free_port();
    Client talker(settings);
    ASSERT_EQ(talker.join(old_host->address()), DP_OK);
    RawMember away;
    ASSERT_TRUE(away.join(*old_host));
    ASSERT_TRUE(talker.wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, away.id); }));

    std::atomic<bool> stop{false};
    std::thread alive([&] { away.keep_alive(stop); });
    old_host->session.close();
    stop = true;
    alive.join();
    ASSERT_TRUE(eventually([&] { return next.session.is_host(); }));
    ASSERT_EQ(talker.send_text("back"), DP_OK);
    ASSERT_TRUE(next.wait_until([&](auto&) { return !next.texts_from(talker.id).empty(); })) << "the talker is back";
    const std::string payload(c.size, 'h');
    for (int i = 0; i < c.messages; ++i)
      while (talker.send_text(payload) == DPERR_BUSY) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(next.wait_until([&](auto&) { return next.texts_from(talker.id).size() == 1u + c.messages; }, 20s));

    auto answer = away.come_back(next, away.token);
    ASSERT_TRUE(answer);
    if (!c.kept) {
      EXPECT_EQ(refusal(answer), wire::RefuseReason::NotAccepted);
      EXPECT_EQ(next.count_system(DPSYS_DESTROYPLAYERORGROUP, away.id), 1u);
      continue;
    }
    ASSERT_EQ(answer->first, wire::Kind::Welcome);
    int held = 0;
    while (auto f = away.link->read_frame(2000ms)) {
      if (f->first != wire::Kind::Data) continue;
      auto data = wire::parse_data(f->second);
      if (data && data->from == talker.id && ++held == 1 + c.messages) break;
    }
    EXPECT_EQ(held, 1 + c.messages);
    EXPECT_EQ(next.count_system(DPSYS_DESTROYPLAYERORGROUP, away.id), 0u);
  }
}

// After a host change every member that comes back sends its latest
// messages again, in case the old host took them down with it. The members
// still on their way mostly had them already; they must not be put out for
// what honest members send again (here six members, each with as much as
// it keeps, together more than a member's bound on held frames).
TEST(HeldFramesTest, MessagesSentAgainAtAHostChangePutNobodyOut) {
  constexpr int kTalkers = 6;
  SessionSettings settings = fast_settings(free_port());
  // Long enough that every member still keeps all it said when the host goes.
  settings.keepalive_timeout = 5s;
  settings.migration_grace = 20s;  // the member on its way takes its time
  auto old_host = std::make_unique<Client>(settings);
  ASSERT_EQ(old_host->create(), DP_OK);
  settings.port = free_port();
  Client next(settings);  // joins first: hosts next
  ASSERT_EQ(next.join(old_host->address()), DP_OK);
  std::vector<std::unique_ptr<Client>> talkers;
  for (int i = 0; i < kTalkers; ++i) {
    settings.port = free_port();
    talkers.push_back(std::make_unique<Client>(settings));
    ASSERT_EQ(talkers.back()->join(old_host->address()), DP_OK);
  }
  RawMember away;
  ASSERT_TRUE(away.join(*old_host));
  for (auto& t : talkers)
    ASSERT_TRUE(t->wait_until([&](auto& got) { return has_system(got, DPSYS_CREATEPLAYERORGROUP, away.id); }));

  std::atomic<bool> stop{false};
  std::thread alive([&] { away.keep_alive(stop); });
  const auto said = numbered("said", static_cast<int>(kMaxResentBytes / wire::kRecordSize) + 20);
  for (auto& t : talkers) send_all(*t, said, 0ms);
  for (auto& t : talkers)
    ASSERT_TRUE(next.wait_until([&](auto&) { return next.texts_from(t->id).size() == said.size(); }, 20s));
  old_host->session.close();
  stop = true;
  alive.join();
  ASSERT_TRUE(eventually([&] { return next.session.is_host(); }));
  // Each talker's line comes after what it sent again, on the same link.
  for (auto& t : talkers) {
    ASSERT_EQ(t->send_text("back"), DP_OK);
    ASSERT_TRUE(next.wait_until([&](auto&) { return next.texts_from(t->id).back() == "back"; }, 10s)) << t->id;
  }

  // It had what the talkers said before the change (their numbers count from 1).
  std::vector<wire::HadEntry> had;
  for (auto& t : talkers) had.push_back({t->id, static_cast<std::uint32_t>(said.size())});
  auto answer = away.come_back(next, away.token, had);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->first, wire::Kind::Welcome);
  EXPECT_EQ(next.count_system(DPSYS_DESTROYPLAYERORGROUP, away.id), 0u);
  // What was held for it and it had not had comes: the lines after the change.
  std::size_t backs = 0;
  while (backs < talkers.size()) {
    auto f = away.link->read_frame(2000ms);
    if (!f) break;
    auto data = f->first == wire::Kind::Data ? wire::parse_data(f->second) : std::nullopt;
    if (data && std::string(data->payload.begin(), data->payload.end()) == "back") ++backs;
  }
  EXPECT_EQ(backs, talkers.size());
}

// A message sent again is held outside a member's bound only up to what a
// member keeps to send again: one that sends an old message over and over
// fills that, then the bound, and the member on its way leaves as before.
TEST(HeldFramesTest, AMessageSentAgainAndAgainStillMeetsTheBound) {
  SessionSettings settings = fast_settings(free_port());
  settings.migration_grace = 20s;  // the member on its way takes its time
  auto old_host = std::make_unique<Client>(settings);
  ASSERT_EQ(old_host->create(), DP_OK);
  settings.port = free_port();
  Client next(settings);  // joins first: hosts next
  ASSERT_EQ(next.join(old_host->address()), DP_OK);
  RawMember repeater, away;
  ASSERT_TRUE(repeater.join(*old_host));
  ASSERT_TRUE(away.join(*old_host));
  // Not of a record's size: a record would have to travel coded.
  const wire::Bytes old_message = wire::encode_data(0, 1, std::vector<std::uint8_t>(2000, 'r'));
  repeater.link->send(old_message);
  ASSERT_TRUE(next.wait_until([&](auto&) { return next.texts_from(repeater.id).size() == 1; }));

  old_host->session.close();
  ASSERT_TRUE(eventually([&] { return next.session.is_host(); }));
  auto answer = repeater.come_back(next, repeater.token);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->first, wire::Kind::Welcome);
  for (std::size_t sent = 0; sent <= kMaxResentBytes + kMaxHeldBytes; sent += old_message.size())
    repeater.link->send(old_message);
  EXPECT_TRUE(next.wait_until([&](auto&) { return next.count_system(DPSYS_DESTROYPLAYERORGROUP, away.id) == 1; }, 10s));
  EXPECT_EQ(refusal(away.come_back(next, away.token)), wire::RefuseReason::NotAccepted);
}

}  // namespace
}  // namespace tarvik::net::testing
