// SPDX-License-Identifier: GPL-3.0-or-later
// Several clients in one process, each on its own real session over loopback,
// with a scripted window each: set-up, greeting, chat and host hand-over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/chat.h"
#include "lounge/lounge.h"
#include "record/message_types.h"
#include "record/sjis.h"
#include "session/link_relay.h"
#include "support/loopback_lounge.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }
std::string sj(const char8_t* s) { return sjis::from_utf8(u8s(s)); }

using Client = testing::LoungeClient;
using LoungeTest = testing::LoopbackLounge;

TEST_F(LoungeTest, TheCreatorHostsAndIsWelcomed) {
  Client& a = host(u8"あきら");
  EXPECT_TRUE(a.ctx.hosts_session);
  EXPECT_EQ(a.ctx.player_count, 1);
  EXPECT_EQ(a.win.caption(), u8s(u8"待合室 1/ 50　HOST　p:       0"));
  EXPECT_EQ(a.win.side_values.back(), (std::pair<std::string, std::string>{"1", "0"}));
  EXPECT_EQ(a.win.chat, std::vector<std::string>{u8s(u8"あきら　さん、いらっしゃい♪")});
  EXPECT_EQ(a.ctx.sp.marker, kMarker);
  EXPECT_EQ(a.ctx.sp.screen, kScreenLobby);
  EXPECT_EQ(a.ctx.sp.name_text(), a.ctx.own_name);
  EXPECT_TRUE(a.ctx.input_ready);
  EXPECT_NE(a.ctx.own_dpid, 0u);
  ASSERT_NE(a.knows(a), nullptr);
  EXPECT_TRUE(a.win.sent.empty());  // a newcomer sends nothing
}

TEST_F(LoungeTest, NewcomersLearnNamesAndTheTablesFromTheGreeting) {
  Client& a = host(u8"あきら");
  a.ctx.sp.table_state[2] = 1;
  a.ctx.sp.set_seat_name(2, 0, a.ctx.own_name);
  a.ctx.sp.cell(3, 3, 2) = 2;
  a.ctx.sp.old_maid_table_state[0] = 1;
  a.ctx.sp.bingo_open = 1;

  Client& b = join(u8"ぶんた", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a); }));
  Client& c = join(u8"ちひろ", "");  // by searching the local network
  ASSERT_TRUE(settle([&] {
    return a.ctx.player_count == 3 && b.ctx.player_count == 3 && c.knows(a) && c.knows(b);
  }));
  quiet();

  for (Client* x : {&a, &b, &c}) EXPECT_EQ(x->lounge.players().size(), 3);
  // The newcomer learns every name from the announces...
  EXPECT_EQ(c.knows(a)->name, a.ctx.own_name);
  EXPECT_EQ(c.knows(b)->name, b.ctx.own_name);
  // ...the players already there know it by id only.
  EXPECT_EQ(a.knows(c)->name, "");
  EXPECT_EQ(b.knows(c)->name, "");
  EXPECT_EQ(a.win.caption(), u8s(u8"待合室 3/ 50　HOST　p:       0"));
  EXPECT_EQ(b.win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  EXPECT_EQ(c.win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  // The newcomers applied the host's state sync and took its Reversi tables.
  for (Client* x : {&b, &c}) {
    EXPECT_EQ(x->ctx.sp.table_state[2], 1);
    EXPECT_EQ(x->ctx.sp.seat_name_text(2, 0), a.ctx.own_name);
    EXPECT_EQ(x->ctx.sp.cell(3, 3, 2), 2);
    EXPECT_EQ(x->ctx.sp.old_maid_table_state[0], 1);
    EXPECT_EQ(x->ctx.sp.bingo_open, 1);
  }
  // Each player present announced itself once per newcomer; only the host
  // synced and sent its tables.
  EXPECT_EQ(a.win.sent_types(), (std::vector<int>{MSG_ANNOUNCE, MSG_STATE_SYNC, MSG_SEAT_HOLDERS, MSG_ANNOUNCE,
                                                  MSG_STATE_SYNC, MSG_SEAT_HOLDERS}));
  EXPECT_EQ(b.win.sent_types(), std::vector<int>{MSG_ANNOUNCE});
  EXPECT_TRUE(c.win.sent.empty());
}

TEST_F(LoungeTest, ChatReachesOnlyTheSameScreen) {
  Client& a = host(u8"あきら");
  Client& b = join(u8"ぶんた", loopback());
  Client& c = join(u8"ちひろ", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 3 && b.ctx.player_count == 3; }));
  quiet();
  c.ctx.sp.screen = 3;  // at Reversi table 3
  a.win.chat.clear();
  b.win.chat.clear();
  c.win.chat.clear();

  ASSERT_TRUE(send_chat(a.ctx, sj(u8"こんにちは")));
  ASSERT_TRUE(settle([&] { return !b.win.chat.empty(); }));
  ASSERT_TRUE(send_chat(c.ctx, "table talk"));
  quiet();

  EXPECT_EQ(a.win.chat, std::vector<std::string>{u8s(u8"あきら>こんにちは")});
  EXPECT_EQ(b.win.chat, std::vector<std::string>{u8s(u8"あきら>こんにちは")});
  EXPECT_EQ(c.win.chat, std::vector<std::string>{u8s(u8"ちひろ>table talk")});
}

TEST_F(LoungeTest, WhenTheHostLeavesTheOldestMemberTakesOver) {
  Client& a = host(u8"あきら");
  Client& b = join(u8"ぶんた", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2; }));
  Client& c = join(u8"ちひろ", loopback());
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 3 && b.ctx.player_count == 3 && c.knows(b); }));
  quiet();

  a.lounge.close();
  ASSERT_TRUE(settle([&] { return b.ctx.hosts_session && b.ctx.player_count == 2 && c.ctx.player_count == 2; }));
  EXPECT_EQ(b.win.caption(), u8s(u8"待合室 2/ 50　HOST　p:       0"));
  EXPECT_EQ(c.win.caption(), u8s(u8"待合室 2/ 50　p:       0"));
  EXPECT_FALSE(c.ctx.hosts_session);

  // The new host greets the next newcomer with the state sync and its
  // tables; the former non-host keeps its own tables (the sync, redrawn
  // all the same, is the newcomer's).
  b.ctx.sp.table_state[4] = 2;
  b.ctx.sp.set_seat_name(4, 1, b.ctx.own_name);
  b.ctx.sp.old_maid_table_state[3] = 1;
  c.win.redraws = 0;
  Client& d = join(u8"だいち", loopback());
  ASSERT_TRUE(settle([&] { return d.ctx.sp.table_state[4] == 2 && d.ctx.sp.old_maid_table_state[3] == 1; }));
  EXPECT_EQ(d.ctx.sp.seat_name_text(4, 1), b.ctx.own_name);
  ASSERT_TRUE(settle([&] { return c.win.redraws > 0; }));
  EXPECT_EQ(c.ctx.sp.old_maid_table_state[3], 0);
  EXPECT_EQ(c.ctx.sp.table_state[4], 0);
  ASSERT_TRUE(settle([&] { return d.knows(b) && d.knows(c) && b.ctx.player_count == 3; }));
  EXPECT_EQ(d.knows(b)->name, b.ctx.own_name);
  EXPECT_EQ(d.win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  EXPECT_EQ(b.win.sent_types().back(), MSG_SEAT_HOLDERS);
}

TEST_F(LoungeTest, ACancelledPromptStartsTheProviderChoiceAgain) {
  Client& a = add(u8"あきら");
  const Lounge::SearchResult r = a.search(std::nullopt);
  EXPECT_EQ(r.end_code, 0);
  EXPECT_FALSE(r.searched);
  EXPECT_TRUE(a.win.boxes.empty());
  // A fresh object lists the providers again, and its search works.
  ASSERT_EQ(a.lounge.new_session_object(), 0);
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
  EXPECT_EQ(b.lounge.join_session(0), kEndJoinSession);
  EXPECT_EQ(b.lounge.join_session(5), kEndJoinSession);
}

TEST_F(LoungeTest, APrivateLoungeLetsAWrongPasswordTryAgain) {
  Client& a = add(u8"あきら");
  ASSERT_EQ(a.search(std::string()).end_code, 0);
  ASSERT_EQ(a.lounge.create_session("himitsu"), 0);
  ASSERT_EQ(a.enter(), 0);
  Client& b = add(u8"ぶんた");
  ASSERT_TRUE(b.search(loopback()).searched);
  ASSERT_EQ(b.lounge.sessions().size(), 1u);
  EXPECT_TRUE(b.lounge.needs_password(0));
  EXPECT_FALSE(b.lounge.needs_password(1));
  // Refused, with a box that keeps the player in the set-up; the list stays.
  EXPECT_EQ(b.lounge.join_session(0, "akete"), kEndJoinSession);
  EXPECT_EQ(b.lounge.last_result(), net::DPERR_WRONGPASSWORD);
  ASSERT_EQ(b.lounge.sessions().size(), 1u);
  EXPECT_EQ(b.lounge.join_session(0, "himitsu"), 0);
  EXPECT_EQ(b.enter(), 0);
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a); }));
}

// A player whose link cannot take what the lounge sends is cut off, and the
// box that says it is out says why; a player out for any other reason gets
// the box it always got.
TEST_F(LoungeTest, APlayerCutOffForFallingBehindIsToldWhy) {
  // A lounge's own keep-alive, in which taking something every 4 s is alive;
  // the lag a member may have is shortened for the test.
  auto settings = [&] {
    net::SessionSettings s = testing::quick_settings(port);
    s.keepalive_timeout = 5s;
    s.heartbeat_interval = 1s;
    s.max_member_lag = 3s;
    return s;
  };
  clients.push_back(std::make_unique<Client>(u8"あきら", settings()));
  Client& a = *clients.back();
  ASSERT_EQ(a.search(std::string()).end_code, 0);
  ASSERT_EQ(a.lounge.create_session(), 0);
  ASSERT_EQ(a.enter(), 0);
  // The other reaches the host through its router, whose mapping is slow:
  // 4 KiB every 4 s, less than a chat line every 50 ms costs coded.
  net::testing::LinkRelay mapping(a.lounge.listen_port());
  mapping.set_pace(4 * 1024, 4s);
  a.lounge.set_reachable({"O127.0.0.1:" + std::to_string(mapping.port())});
  clients.push_back(std::make_unique<Client>(u8"ぶんた", settings()));
  Client& b = *clients.back();
  ASSERT_TRUE(b.search(loopback()).searched);
  ASSERT_EQ(b.lounge.sessions().size(), 1u);
  ASSERT_EQ(b.lounge.sessions()[0].host_address, mapping.address());
  ASSERT_EQ(b.lounge.join_session(0), 0);
  bool lost = false;
  b.lounge.set_session_lost([&] { lost = true; });
  ASSERT_EQ(b.enter(), 0);
  ASSERT_TRUE(settle([&] { return a.ctx.player_count == 2 && b.knows(a); }));

  // The host's player talks, a record every 50 ms.
  auto next_line = std::chrono::steady_clock::now();
  int said = 0;
  ASSERT_TRUE(settle([&] {
    if (std::chrono::steady_clock::now() >= next_line) {
      send_chat(a.ctx, "line " + std::to_string(++said));
      next_line += 50ms;
    }
    return lost;
  }, 60s));
  const EndMessage cut = b.lounge.lost_message();
  EXPECT_EQ(std::string(cut.text), u8s(u8"回線が遅く、待合室のやりとりに追いつけなかったため、\n接続が切られました。\nもう一度セッションを選んでください。"));
  EXPECT_EQ(std::string(cut.caption), u8s(u8"接続エラー"));
  EXPECT_EQ(cut.icon, MsgIcon::Warning);
  const EndMessage other = a.lounge.lost_message();
  EXPECT_EQ(std::string(other.text), u8s(u8"待合室との接続が切れました。\nもう一度セッションを選んでください。"));
  EXPECT_EQ(std::string(other.caption), u8s(u8"接続エラー"));
}

TEST(EndMessages, RefusedJoinsThatMayBeTriedAgainHaveTheirBox) {
  struct Case {
    std::int32_t result;
    const char8_t* text;  // nullptr: the failure ends the program instead
  };
  const Case cases[] = {
      {net::DPERR_WRONGPASSWORD, u8"パスワードが違います。"},
      {net::DPERR_TOOMANYTRIES, u8"パスワードの誤りが続いたため、\nしばらく参加できません。"},
      {net::DPERR_BADVERSION, u8"ホストのバージョンが違うため\n参加できません。"},
      {net::DPERR_CONNECTIONLOST, nullptr},
      {net::DPERR_SESSIONFULL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    auto m = join_refusal(c.result);
    ASSERT_EQ(m.has_value(), c.text != nullptr);
    if (m) {
      EXPECT_EQ(std::string(m->text), reinterpret_cast<const char*>(c.text));
      EXPECT_EQ(m->icon, MsgIcon::Warning);
    }
  }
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
    const std::optional<EndMessage> m = end_message(c.code);
    ASSERT_TRUE(m) << c.code;
    EXPECT_EQ(m->icon, c.icon) << c.code;
    EXPECT_EQ(std::string(m->caption), u8s(u8"終了")) << c.code;
    EXPECT_EQ(std::string(m->text), u8s(c.text)) << c.code;
  }
  for (int silent : {0, 4, 10, 11, 12, -1}) EXPECT_FALSE(end_message(silent)) << silent;
}

}  // namespace
}  // namespace tarvik
