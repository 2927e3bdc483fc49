// Several clients in one process, each on its own real session over loopback,
// with a scripted window each: set-up, greeting, chat and host hand-over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net/caption.h"
#include "net/chat.h"
#include "net/lounge.h"
#include "net/message_types.h"
#include "net/sjis.h"
#include "net/fake_window.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;

// u8s turns a char8_t literal into a std::string of its UTF-8 bytes; sj converts such text to
// Shift JIS, the encoding kept in ctx names and titles.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }
std::string sj(const char8_t* s) { return sjis::from_utf8(u8s(s)); }

// A port of its own for each test, away from the default and from other runs.
std::uint16_t next_port() {
  // The start is spread over 20000–39999 by the process id, and each call moves up 3, so the tests
  // of one run get different ports.
  static std::uint16_t port = static_cast<std::uint16_t>(20000 + (getpid() * 7) % 20000);
  port = static_cast<std::uint16_t>(port + 3);
  return port;
}

// Short timings so that search, a lost host and the hand-over all settle well inside settle()'s
// default 8 s; the broadcast goes to the loopback network so that searching stays on this machine.
net::SessionSettings quick_settings(std::uint16_t port) {
  net::SessionSettings s;
  s.port = port;
  s.broadcast = "127.255.255.255";
  s.search_wait = 300ms;
  s.keepalive_timeout = 1500ms;
  s.heartbeat_interval = 200ms;
  s.migration_connect_timeout = 1000ms;
  s.migration_grace = 3000ms;
  return s;
}

// One player: a window stand-in, the shared context and its lounge. Its
// session's notifications are picked up by pump(), on the test's thread, as
// the window's event loop would.
struct Client {
  // ctx is declared before lounge, so it is built before the lounge that is constructed with a
  // reference to it.
  Client(const char8_t* name, net::SessionSettings settings) : lounge(ctx, std::move(settings)) {
    ctx.own_name = sj(name);
    ctx.room_title = sj(u8"待合室");
    // Packets the window sends go out through this client's own lounge.
    win.on_send = [this](const StatePacket& p) { return lounge.send(p); };
  }
  // The lounge is closed before the members are destroyed, so its session stops while ctx and win
  // still exist.
  ~Client() { lounge.close(); }

  void pump() {
    // exchange(0) reads and clears the count in one step, so a signal from the session thread is
    // never lost between the read and the reset; several pending signals lead to a single
    // notify().
    if (signals.exchange(0) > 0) lounge.inbox().notify();
  }
  // dp_set and the search, the prompt answered with `address`.
  Lounge::SearchResult search(std::optional<std::string> address) {
    EXPECT_EQ(lounge.dp_set(), 0);
    // The prompt's answer picks the search: an empty string searches the local network, an address
    // goes straight there, and nullopt is a cancelled prompt.
    lounge.set_address_prompt([address] { return address; });
    return lounge.search(0);
  }
  int enter() {
    // The callback only counts, because it may run on the session's thread; pump() does the work
    // on the test thread.
    return lounge.open_lobby(ctx.own_name, [this] { signals.fetch_add(1); });
  }
  // Looks the other client up by its dpid; returns null while this lounge does not know it yet.
  const PlayerEntry* knows(const Client& other) const { return lounge_players().find(other.ctx.own_dpid); }
  // const_cast because players() is called on a non-const Lounge here.
  const PlayerTable& lounge_players() const { return const_cast<Lounge&>(lounge).players(); }

  // Declaration order matters: ctx is built from win, and lounge from ctx.
  FakeWindow win;
  Context ctx{win};
  Lounge lounge;
  std::atomic<int> signals{0};
};

class LoungeTest : public ::testing::Test {
 protected:
  Client& add(const char8_t* name) {
    // Every client of one test uses the fixture's port, so they all reach the same session.
    clients.push_back(std::make_unique<Client>(name, quick_settings(port)));
    return *clients.back();
  }
  Client& host(const char8_t* name) {
    Client& c = add(name);
    // An empty address means a local search; the creator then makes the session and enters the
    // lobby, each step expected to return 0.
    const Lounge::SearchResult r = c.search(std::string());
    EXPECT_EQ(r.end_code, 0);
    EXPECT_EQ(c.lounge.create_session(), 0);
    EXPECT_EQ(c.enter(), 0);
    return c;
  }
  Client& join(const char8_t* name, std::string address) {
    Client& c = add(name);
    // The search must find exactly one session, the one at this test's port, and the client joins
    // it at index 0.
    const Lounge::SearchResult r = c.search(address);
    EXPECT_TRUE(r.searched);
    EXPECT_EQ(c.lounge.sessions().size(), 1u);
    EXPECT_EQ(c.lounge.join_session(0), 0);
    EXPECT_EQ(c.enter(), 0);
    return c;
  }
  std::string loopback() const { return "127.0.0.1:" + std::to_string(port); }

  // Pumps every client until the condition holds; false after the time-out.
  bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = 8000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Clients are pumped before the condition is checked, so notifications that have already
      // arrived count; the deadline is checked after that, so the last pump still gets a check.
      for (auto& c : clients) c->pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  // Pumps for a while, so that whatever is on its way has arrived.
  void quiet(std::chrono::milliseconds t = 300ms) {
    // The condition is never true, so this always pumps for the whole of t.
    settle([] { return false; }, t);
  }

  std::uint16_t port = next_port();
  std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(LoungeTest, TheCreatorHostsAndIsWelcomed) {
  Client& a = host(u8"あきら");
  EXPECT_EQ(a.ctx.host_flag, 1);
  EXPECT_EQ(a.ctx.player_count, 1);
  EXPECT_EQ(a.win.caption(), u8s(u8"待合室 1/ 50　HOST　p:       0"));
  EXPECT_EQ(a.win.side_values.back(), (std::pair<std::string, std::string>{"1", "0"}));
  EXPECT_EQ(a.win.chat, std::vector<std::string>{u8s(u8"あきら　さん、いらっしゃい♪")});
  EXPECT_EQ(a.ctx.sp.marker, kMarker);
  EXPECT_EQ(a.ctx.sp.screen, kScreenLobby);
  EXPECT_EQ(a.ctx.sp.name_text(), a.ctx.own_name);
  EXPECT_EQ(a.ctx.input_ready, 1);
  EXPECT_NE(a.ctx.own_dpid, 0u);
  ASSERT_NE(a.knows(a), nullptr);
  EXPECT_TRUE(a.win.sent.empty());  // a newcomer sends nothing
}

TEST_F(LoungeTest, NewcomersLearnNamesAndTheTablesFromTheGreeting) {
  Client& a = host(u8"あきら");
  // The host's tables are changed before anyone joins, so the newcomers can only learn them from
  // the state sync.
  a.ctx.sp.table_state[2] = 1;
  a.ctx.sp.set_seat_name(2, 0, a.ctx.own_name);
  a.ctx.sp.cell(3, 3, 2) = 2;
  a.ctx.sp.ba_table_state[0] = 1;
  a.ctx.sp.bingo_open = 1;

  Client& b = join(u8"ぶんた", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a); }));
  // An empty address finds the session by broadcast instead of by direct address.
  Client& c = join(u8"ちひろ", "");  // by searching the local network
  ASSERT_TRUE(settle([&] {
    return a.ctx.player_count == 3 && b.ctx.player_count == 3 && c.knows(a) && c.knows(b);
  }));
  // Lets late packets arrive before the sent messages are counted below.
  quiet();

  for (Client* x : {&a, &b, &c}) EXPECT_EQ(x->lounge_players().size(), 3);
  // The newcomer learns every name from the announces...
  EXPECT_EQ(c.knows(a)->name, a.ctx.own_name);
  EXPECT_EQ(c.knows(b)->name, b.ctx.own_name);
  // ...the players already there know it by id only.
  EXPECT_EQ(a.knows(c)->name, "");
  EXPECT_EQ(b.knows(c)->name, "");
  EXPECT_EQ(a.win.caption(), u8s(u8"待合室 3/ 50　HOST　p:       0"));
  EXPECT_EQ(b.win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  EXPECT_EQ(c.win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  // The non-hosts applied the host's state sync.
  for (Client* x : {&b, &c}) {
    EXPECT_EQ(x->ctx.sp.table_state[2], 1);
    EXPECT_EQ(x->ctx.sp.seat_name_text(2, 0), a.ctx.own_name);
    EXPECT_EQ(x->ctx.sp.cell(3, 3, 2), 2);
    EXPECT_EQ(x->ctx.sp.ba_table_state[0], 1);
    EXPECT_EQ(x->ctx.sp.bingo_open, 1);
  }
  // Each player present announced itself once per newcomer; only the host synced.
  EXPECT_EQ(a.win.sent_types(), (std::vector<int>{MSG_ANNOUNCE, MSG_STATE_SYNC, MSG_ANNOUNCE, MSG_STATE_SYNC}));
  EXPECT_EQ(b.win.sent_types(), std::vector<int>{MSG_ANNOUNCE});
  EXPECT_TRUE(c.win.sent.empty());
}

TEST_F(LoungeTest, ChatReachesOnlyTheSameScreen) {
  Client& a = host(u8"あきら");
  Client& b = join(u8"ぶんた", loopback());
  Client& c = join(u8"ちひろ", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 3 && b.ctx.player_count == 3; }));
  quiet();
  // Chat is delivered only to players on the same screen, so c is moved off the lobby.
  c.ctx.sp.screen = 3;  // at Reversi table 3
  a.win.chat.clear();
  b.win.chat.clear();
  c.win.chat.clear();

  ASSERT_TRUE(send_chat(a.ctx, sj(u8"こんにちは")));
  // c sends only after b has got a's line, which fixes the order of the two messages.
  ASSERT_TRUE(settle([&] { return !b.win.chat.empty(); }));
  ASSERT_TRUE(send_chat(c.ctx, "table talk"));
  quiet();

  EXPECT_EQ(a.win.chat, std::vector<std::string>{u8s(u8"あきら>こんにちは")});
  EXPECT_EQ(b.win.chat, std::vector<std::string>{u8s(u8"あきら>こんにちは")});
  // c sees only its own line, and a and b never see it.
  EXPECT_EQ(c.win.chat, std::vector<std::string>{u8s(u8"ちひろ>table talk")});
}

TEST_F(LoungeTest, WhenTheHostLeavesTheOldestMemberTakesOver) {
  Client& a = host(u8"あきら");
  Client& b = join(u8"ぶんた", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2; }));
  Client& c = join(u8"ちひろ", loopback());
  // b joined before c, and the first settle made sure a counted b first, so b is the oldest member
  // when a leaves.
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 3 && b.ctx.player_count == 3 && c.knows(b); }));
  quiet();

  a.lounge.close();
  ASSERT_TRUE(settle([&] { return b.ctx.host_flag == 1 && b.ctx.player_count == 2 && c.ctx.player_count == 2; }));
  EXPECT_EQ(b.win.caption(), u8s(u8"待合室 2/ 50　HOST　p:       0"));
  EXPECT_EQ(c.win.caption(), u8s(u8"待合室 2/ 50　p:       0"));
  EXPECT_EQ(c.ctx.host_flag, 0);

  // The new host greets the next newcomer with the state sync, and the
  // former non-host keeps taking it.
  b.ctx.sp.table_state[4] = 2;
  b.ctx.sp.set_seat_name(4, 1, b.ctx.own_name);
  c.win.redraws = 0;
  Client& d = join(u8"だいち", loopback());
  // d gets the table from b's sync as a newcomer; c, already present, must take the same sync.
  ASSERT_TRUE(settle([&] { return d.ctx.sp.table_state[4] == 2 && c.ctx.sp.table_state[4] == 2; }));
  EXPECT_EQ(d.ctx.sp.seat_name_text(4, 1), b.ctx.own_name);
  EXPECT_EQ(c.ctx.sp.seat_name_text(4, 1), b.ctx.own_name);
  ASSERT_TRUE(settle([&] { return d.knows(b) && d.knows(c) && b.ctx.player_count == 3; }));
  EXPECT_EQ(d.knows(b)->name, b.ctx.own_name);
  EXPECT_EQ(d.win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  EXPECT_EQ(b.win.sent_types().back(), MSG_STATE_SYNC);
}

TEST_F(LoungeTest, ACancelledPromptStartsTheProviderChoiceAgain) {
  Client& a = add(u8"あきら");
  // A cancelled prompt ends with code 0, no search and no message box.
  const Lounge::SearchResult r = a.search(std::nullopt);
  EXPECT_EQ(r.end_code, 0);
  EXPECT_FALSE(r.searched);
  EXPECT_TRUE(a.win.boxes.empty());
  // A fresh object lists the providers again, and its search works.
  ASSERT_EQ(a.lounge.dp_set(), 0);
  EXPECT_FALSE(a.lounge.providers().empty());
  a.lounge.set_address_prompt([] { return std::optional<std::string>(""); });
  EXPECT_TRUE(a.lounge.search(0).searched);
  EXPECT_TRUE(a.lounge.sessions().empty());
}

TEST_F(LoungeTest, JoiningAVanishedSessionEndsWithItsCode) {
  Client& a = host(u8"あきら");
  Client& b = add(u8"ぶんた");
  ASSERT_TRUE(b.search(loopback()).searched);
  ASSERT_EQ(b.lounge.sessions().size(), 1u);
  a.lounge.close();
  // The listed session no longer exists, so joining it fails with kEndJoinSession; index 5, beyond
  // the one listed session, fails with the same code.
  EXPECT_EQ(b.lounge.join_session(0), kEndJoinSession);
  EXPECT_EQ(b.lounge.join_session(5), kEndJoinSession);
}

TEST(EndMessages, EachFatalCodeHasItsBox) {
  struct Case {
    int code;
    MsgIcon icon;
    const char8_t* text;
  };
  const Case cases[] = {
      {1, MsgIcon::None, u8"名前の書き込みに失敗しました。\n終了します"},
      {2, MsgIcon::None, u8"DirectPlay オブジェクトを\n作れませんでした\n終了します"},
      {3, MsgIcon::None, u8"サービス・プロバイダの\n初期化に失敗しました\n終了します"},
      {5, MsgIcon::None, u8"セッションの作成に\n失敗しました\n終了します"},
      {6, MsgIcon::Warning, u8"セッションの参加に失敗しました\n終了します"},
      {7, MsgIcon::Warning, u8"プレイヤーの列挙に失敗しました\n終了します"},
      {8, MsgIcon::Warning, u8"イベントオブジェクト作成に失敗しました\n終了します"},
      {9, MsgIcon::Warning, u8"プレイヤーの作成に失敗しました\n終了します"},
  };
  for (const Case& c : cases) {
    // Codes 1 to 3 and 5 show a box with no icon and 6 to 9 a warning; every box has the same
    // caption.
    const std::optional<EndMessage> m = end_message(c.code);
    ASSERT_TRUE(m) << c.code;
    EXPECT_EQ(m->icon, c.icon) << c.code;
    EXPECT_EQ(std::string(m->caption), u8s(u8"終了")) << c.code;
    EXPECT_EQ(std::string(m->text), u8s(c.text)) << c.code;
  }
  // Codes with no box, including 4, which lies between fatal codes.
  for (int silent : {0, 4, 10, 11, 12, -1}) EXPECT_FALSE(end_message(silent)) << silent;
}

}  // namespace
}  // namespace tarvik
