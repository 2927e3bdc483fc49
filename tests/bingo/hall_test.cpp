// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "bingo/hall_bus.h"
#include "receive/inbox.h"
#include "record/message_types.h"

namespace tarvik {
namespace {

using testing::HallBus;
using testing::HallClient;

// Row 2 (codes 10, 11, 13, 14 around the centre) of the card below is
// complete with the fourth ball.
constexpr std::int32_t kRowTwoBalls[kBingoBalls] = {10, 11, 13, 14, 0, 1, 5, 6, 20, 21, 3};

// Codes 0..24 row by row: code 5r + c at column c, row r.
std::array<std::int32_t, kBingoCells> plain_card() {
  std::array<std::int32_t, kBingoCells> cells{};
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 5; ++r) cells[5 * c + r] = 5 * r + c;
  return cells;
}

// Ticks host and player in turn (host first) until the host's stage is s.
void run_until(HallBus& bus, HallClient& host, int s, int limit = 2000) {
  for (int i = 0; i < limit && host.stage() != s; ++i) bus.tick_all();
  ASSERT_EQ(host.stage(), s);
}

bool any_flag(const BingoCard& card) {
  for (bool b : card.line_complete) if (b) return true;
  for (bool b : card.line_paid) if (b) return true;
  for (bool b : card.prize_lit) if (b) return true;
  return false;
}

TEST(BingoHall, FirstToEnterHostsAndPaysWhenItsCountdownEnds) {
  HallBus bus;
  HallClient& a = bus.add(1);
  a.enter();
  EXPECT_EQ(a.win.sent_types(), (std::vector<int>{MSG_BINGO_OPEN, MSG_BINGO_NEW_GAME}));
  EXPECT_TRUE(a.hall.hosts_hall);
  EXPECT_TRUE(a.hall.entered_hall);
  EXPECT_EQ(a.hall.hall_host(), 1u);
  EXPECT_EQ(a.ctx.sp.bingo_open, 1);
  EXPECT_TRUE(a.in_hall());
  EXPECT_EQ(a.stage(), 0);
  EXPECT_TRUE(bingo_balls_valid(a.ctx.sp.bingo_balls));
  EXPECT_EQ(a.win.hall_timer_starts, 1);
  EXPECT_EQ(a.win.chat_clears, 1);

  a.tick(59);
  EXPECT_EQ(a.stage(), 0);
  EXPECT_EQ(a.hall.stage_clock, 59);
  EXPECT_EQ(a.ctx.sp.points, 0);
  EXPECT_TRUE(a.hall.counting_down);
  a.tick();
  EXPECT_EQ(a.stage(), 1);
  EXPECT_EQ(a.ctx.sp.points, -2);
  EXPECT_TRUE(a.win.caption().ends_with("p:      -2")) << a.win.caption();
  const StatePacket& ball = a.win.sent.back();
  EXPECT_EQ(ball.type, MSG_BINGO_BALL);
  EXPECT_EQ(ball.bingo_stage, 0) << "the stage being left";
  EXPECT_EQ(ball.param1, a.hall.stage_clock);
  EXPECT_GE(ball.param1, 20);
  EXPECT_LE(ball.param1, 49);
}

TEST(BingoHall, ASecondPlayerTakesTheHostsGame) {
  HallBus bus;
  HallClient& a = bus.add(1);
  HallClient& b = bus.add(2);
  a.enter();
  bus.deliver();
  EXPECT_EQ(b.ctx.sp.bingo_open, 1);
  a.tick(50);
  b.enter();
  EXPECT_EQ(b.win.sent_types(), std::vector<int>{MSG_BINGO_ASK});
  bus.deliver();
  EXPECT_EQ(a.win.sent.back().type, MSG_BINGO_DATA);
  EXPECT_FALSE(b.hall.hosts_hall);
  EXPECT_EQ(b.hall.hall_host(), 1u);
  EXPECT_EQ(b.stage(), 0);
  EXPECT_EQ(b.hall.stage_clock, 50);
  EXPECT_TRUE(b.same_balls(a));
  EXPECT_FALSE(b.hall.has_played) << "Player Wait until its first countdown tick";
  b.tick();
  EXPECT_TRUE(b.hall.has_played);
}

// The fee is paid by a client whose own clock ends the countdown; one that
// the host's ball message moved on first pays nothing for that game.
TEST(BingoHall, FeeDependsOnWhoseClockEndsTheCountdown) {
  for (const bool player_first : {true, false}) {
    SCOPED_TRACE(player_first ? "player ticks first" : "host's message first");
    HallBus bus;
    HallClient& a = bus.add(1);
    HallClient& b = bus.add(2);
    a.enter();
    bus.deliver();
    a.tick(50);
    b.enter();
    bus.deliver();
    for (int i = 0; i < 9; ++i) {
      a.tick();
      b.tick();
    }
    ASSERT_EQ(b.hall.stage_clock, 59);
    if (player_first) {
      b.tick();
      a.tick();
      bus.deliver();
    } else {
      a.tick();
      bus.deliver();
      b.tick();
    }
    EXPECT_EQ(a.ctx.sp.points, -2);
    EXPECT_EQ(b.ctx.sp.points, player_first ? -2 : 0);
    EXPECT_EQ(b.stage(), 1);
    EXPECT_TRUE(b.same_balls(a));

    // Every later change: whichever tick comes first, both end in one stage
    // with the same balls, and nobody pays again within the game.
    for (int round = 0; a.stage() != kStageClosing && round < 1000; ++round) {
      if (round % 2) {
        b.tick();
        a.tick();
      } else {
        a.tick();
        b.tick();
      }
      bus.deliver();
    }
    ASSERT_EQ(a.stage(), kStageClosing);
    EXPECT_EQ(b.stage(), kStageClosing);
    EXPECT_TRUE(b.same_balls(a));
  }
}

TEST(BingoHall, AWholeGameAndTheNextOnHostAndPlayer) {
  HallBus bus;
  HallClient& a = bus.add(1);
  HallClient& b = bus.add(2);
  a.enter();
  std::memcpy(a.ctx.sp.bingo_balls, kRowTwoBalls, sizeof kRowTwoBalls);
  a.hall.card.set_cells(plain_card());
  bus.deliver();
  b.enter();
  b.hall.card.set_cells(plain_card());
  bus.deliver();

  run_until(bus, a, 5);
  EXPECT_EQ(b.stage(), 5);
  EXPECT_EQ(a.ctx.sp.points, -2);
  bus.tick_all();  // the first check of stage 5 finds the line of the 4th ball
  EXPECT_EQ(a.ctx.sp.points, 98);
  // The host ticks first each round: its ball message moved b on before b's
  // own countdown ended, so b paid no fee.
  EXPECT_EQ(b.ctx.sp.points, 100);
  EXPECT_TRUE(b.hall.card.line_complete[7]);
  EXPECT_TRUE(b.hall.card.prize_lit[5]);

  run_until(bus, a, kStageClosing);
  EXPECT_EQ(b.stage(), kStageClosing);
  EXPECT_TRUE(b.same_balls(a));
  EXPECT_EQ(b.ctx.sp.points, 100) << "paid once";

  a.win.sent.clear();
  run_until(bus, a, kStageOver);
  run_until(bus, a, kStageCountdown);
  EXPECT_EQ(a.win.sent_types(),
            (std::vector<int>{MSG_BINGO_BALL, MSG_BINGO_BALL, MSG_BINGO_NEW_GAME, MSG_BINGO_DATA}));
  EXPECT_EQ(b.stage(), 0);
  EXPECT_TRUE(b.same_balls(a));
  EXPECT_EQ(std::memcmp(a.ctx.sp.bingo_balls, kRowTwoBalls, sizeof kRowTwoBalls) != 0, true)
      << "new balls for the new game";
  EXPECT_FALSE(any_flag(a.hall.card));
  EXPECT_FALSE(any_flag(b.hall.card));
  EXPECT_TRUE(a.hall.counting_down);
}

TEST(BingoHall, ALatecomersLinesAreFoundAndPaid) {
  HallBus bus;
  HallClient& a = bus.add(1);
  HallClient& b = bus.add(2);
  a.enter();
  std::memcpy(a.ctx.sp.bingo_balls, kRowTwoBalls, sizeof kRowTwoBalls);
  bus.deliver();
  for (int i = 0; i < 2000 && a.stage() != 7; ++i) {
    a.tick();
    bus.deliver();
  }
  ASSERT_EQ(a.stage(), 7);
  b.enter();
  b.hall.card.set_cells(plain_card());
  bus.deliver();
  EXPECT_EQ(b.stage(), 7);
  b.tick();
  EXPECT_EQ(b.ctx.sp.points, 25) << "found at its first check, at the prize of stage 7";
  EXPECT_TRUE(b.hall.card.prize_lit[7]);
  EXPECT_FALSE(b.hall.has_played);
}

TEST(BingoHall, LeavingTheHall) {
  struct Case {
    const char* what;
    bool host;
    MsgAnswer answer;
    bool left;
  } cases[] = {
      {"host, OK", true, MsgAnswer::Ok, true},
      {"host, Cancel", true, MsgAnswer::Cancel, false},
      {"player, OK", false, MsgAnswer::Ok, true},
      {"player, Cancel", false, MsgAnswer::Cancel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HallBus bus;
    HallClient& a = bus.add(1);
    HallClient& b = bus.add(2);
    HallClient& lobby = bus.add(3);
    a.enter();
    bus.deliver();
    b.enter();
    bus.deliver();
    HallClient& leaver = c.host ? a : b;
    HallClient& other = c.host ? b : a;
    const StatePacket before = leaver.ctx.sp;
    leaver.win.sent.clear();
    leaver.win.answers.push_back(c.answer);
    leaver.click_leave();
    bus.deliver();
    ASSERT_EQ(leaver.win.boxes.size(), 1u);
    EXPECT_EQ(leaver.win.boxes[0].text,
              c.host ? "ビンゴのホストですが\n待合室に戻りますか？" : "ゲームをやめて\n待合室に戻りますか？");
    EXPECT_EQ(leaver.win.boxes[0].caption, c.host ? "ビンゴホストぷれいや～" : "ぷれいや～");
    if (!c.left) {
      EXPECT_TRUE(leaver.win.sent.empty());
      EXPECT_EQ(std::memcmp(&before, &leaver.ctx.sp, sizeof before), 0);
      EXPECT_EQ(leaver.hall.hosts_hall, c.host);
      continue;
    }
    EXPECT_EQ(leaver.ctx.sp.screen, kScreenLobby);
    EXPECT_EQ(leaver.ctx.selected_row, 0);
    EXPECT_FALSE(leaver.ctx.menu_open);
    EXPECT_EQ(leaver.win.chat_clears, 2);
    if (c.host) {
      EXPECT_EQ(leaver.win.sent_types(), std::vector<int>{MSG_BINGO_CLOSE});
      EXPECT_FALSE(a.hall.hosts_hall);
      EXPECT_EQ(b.ctx.sp.screen, kScreenLobby) << "the hall closes for everybody";
      for (auto* x : {&a, &b, &lobby}) {
        EXPECT_EQ(x->ctx.sp.bingo_open, 0);
        EXPECT_EQ(x->hall.hall_host(), 0u);
      }
      // The hall is free: the next to enter hosts it.
      lobby.enter();
      bus.deliver();
      EXPECT_TRUE(lobby.hall.hosts_hall);
      EXPECT_EQ(a.hall.hall_host(), 3u);
    } else {
      EXPECT_EQ(leaver.win.sent_types(), std::vector<int>{MSG_BINGO_LEAVE});
      EXPECT_TRUE(other.hall.hall_players().empty()) << "the host no longer counts it";
      EXPECT_TRUE(other.in_hall());
      EXPECT_EQ(other.ctx.sp.bingo_open, 1);
    }
  }
}

TEST(BingoHall, LeaveButtonAnswersOnlyInTheCountdown) {
  HallBus bus;
  HallClient& a = bus.add(1);
  a.enter();
  a.tick(60);
  ASSERT_EQ(a.stage(), 1);
  a.click_leave();
  EXPECT_TRUE(a.win.boxes.empty());
  EXPECT_TRUE(a.in_hall());
}

TEST(BingoHall, ClicksOnTheCard) {
  struct Case {
    const char* what;
    int stage;
    MouseButton button;
    int x, y;
    bool changes;
  } cases[] = {
      {"centre, stage 0, left: a new card", 0, MouseButton::Left, 140, 125, true},
      {"centre, stage 0, right", 0, MouseButton::Right, 140, 125, false},
      {"centre, stage 1", 1, MouseButton::Left, 140, 125, false},
      {"left half of row 0, stage 0", 0, MouseButton::Left, 100, 60, true},
      {"right half of row 4, stage 4, right button", 4, MouseButton::Right, 200, 200, true},
      {"row 2, stage 4, other button", 4, MouseButton::Other, 70, 120, true},
      {"row 2, stage 5: the fourth ball is out", 5, MouseButton::Left, 70, 120, false},
      {"between the rows", 0, MouseButton::Left, 100, 80, false},
      {"beside the card", 0, MouseButton::Left, 250, 120, false},
  };
  for (const auto& c : cases) {
    HallBus bus;
    HallClient& a = bus.add(1);
    a.enter();
    a.ctx.sp.bingo_stage = c.stage;
    const auto before = a.hall.card.cells();
    a.click(c.x, c.y, c.button);
    EXPECT_EQ(a.hall.card.cells() != before, c.changes) << c.what;
  }

  // A left slide moves the codes of the row, nothing else.
  HallBus bus;
  HallClient& a = bus.add(1);
  a.enter();
  a.hall.card.set_cells(plain_card());
  a.click(100, 60);
  EXPECT_EQ(a.hall.card.at(0, 0), 1);
  EXPECT_EQ(a.hall.card.at(4, 0), 0);
  EXPECT_EQ(a.hall.card.at(0, 1), 5);
}

// Two clients enter the free hall at the same moment: both host until the
// other's open message arrives; then the lower id keeps the hall everywhere.
TEST(BingoHall, TwoClientsEnteringAtOnceEndWithOneHost) {
  for (const bool low_first : {true, false}) {
    SCOPED_TRACE(low_first ? "lower id enters first" : "higher id enters first");
    HallBus bus;
    HallClient& c = bus.add(4);
    HallClient& high = bus.add(9);
    HallClient& low = bus.add(3);
    (low_first ? low : high).enter();
    (low_first ? high : low).enter();
    high.tick(5);  // the losing host has already run its clock
    bus.deliver();
    EXPECT_TRUE(low.hall.hosts_hall);
    EXPECT_FALSE(high.hall.hosts_hall);
    for (auto* x : {&c, &high, &low}) EXPECT_EQ(x->hall.hall_host(), 3u);
    EXPECT_TRUE(high.same_balls(low)) << "the loser asked and took the host's data";
    EXPECT_EQ(high.hall.stage_clock, low.hall.stage_clock);
    EXPECT_TRUE(high.in_hall());

    run_until(bus, low, 3);
    EXPECT_EQ(high.stage(), 3);
    EXPECT_TRUE(high.same_balls(low));
    EXPECT_TRUE(c.same_balls(low));
    EXPECT_EQ(c.stage(), 3);
  }
}

TEST(BingoHall, OnlyTheHallHostIsHeard) {
  HallBus bus;
  HallClient& a = bus.add(2);
  HallClient& b = bus.add(5);
  HallClient& x = bus.add(7);
  a.enter();
  bus.deliver();
  b.enter();
  bus.deliver();
  a.tick(10);
  b.tick(10);
  const StatePacket before = b.ctx.sp;
  const int clock = b.hall.stage_clock;

  StatePacket forged = x.ctx.sp;
  forged.marker = kMarker;
  for (int k = 0; k < kBingoBalls; ++k) forged.bingo_balls[k] = 24 - k;
  forged.bingo_stage = 6;
  forged.param1 = 30;
  for (const int type : {MSG_BINGO_NEW_GAME, MSG_BINGO_BALL, MSG_BINGO_DATA, MSG_BINGO_CLOSE}) {
    forged.type = type;
    b.receive(forged, 7);
  }
  EXPECT_EQ(std::memcmp(&before, &b.ctx.sp, sizeof before), 0);
  EXPECT_EQ(b.hall.stage_clock, clock);
  EXPECT_EQ(b.hall.hall_host(), 2u);
  EXPECT_TRUE(b.in_hall());
}

// Bad values in the host's data: the message is dropped whole.
TEST(BingoHall, BadHostDataChangesNothing) {
  struct Case {
    const char* what;
    int type;
    int ball_index;
    std::int32_t ball;
    std::int32_t stage;
    std::int32_t clock;
  } cases[] = {
      {"ball 25", MSG_BINGO_BALL, 3, 25, 4, 30},
      {"ball -1", MSG_BINGO_BALL, 0, -1, 4, 30},
      {"a duplicate ball", MSG_BINGO_BALL, 10, 0, 4, 30},
      {"ball message at stage 13", MSG_BINGO_BALL, -1, 0, 13, 30},
      {"ball message at stage -1", MSG_BINGO_BALL, -1, 0, -1, 30},
      {"ball message with clock 61", MSG_BINGO_BALL, -1, 0, 4, 61},
      {"ball message with clock INT_MIN", MSG_BINGO_BALL, -1, 0, 4, INT_MIN},
      {"data at stage 14", MSG_BINGO_DATA, -1, 0, 14, 30},
      {"data with clock -1", MSG_BINGO_DATA, -1, 0, 4, -1},
      {"data with clock INT_MIN", MSG_BINGO_DATA, -1, 0, 4, INT_MIN},
      {"data with ball INT_MAX", MSG_BINGO_DATA, 5, INT_MAX, 4, 30},
      {"data with a duplicate ball", MSG_BINGO_DATA, 1, 0, 0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HallBus bus;
    HallClient& a = bus.add(1);
    HallClient& b = bus.add(2);
    a.enter();
    bus.deliver();
    b.enter();
    bus.deliver();
    a.tick(30);
    b.tick(30);
    b.hall.card.line_complete[3] = true;  // must survive a dropped stage-0 message
    const StatePacket before = b.ctx.sp;
    const int clock = b.hall.stage_clock;
    const bool countdown = b.hall.counting_down;

    StatePacket bad = a.ctx.sp;
    for (int k = 0; k < kBingoBalls; ++k) bad.bingo_balls[k] = k;
    if (c.ball_index >= 0) bad.bingo_balls[c.ball_index] = c.ball;
    bad.bingo_stage = c.stage;
    bad.param1 = c.clock;
    bad.type = c.type;
    b.receive(bad, 1);
    EXPECT_EQ(std::memcmp(&before, &b.ctx.sp, sizeof before), 0);
    EXPECT_EQ(b.hall.stage_clock, clock);
    EXPECT_EQ(b.hall.counting_down, countdown);
    EXPECT_TRUE(b.hall.card.line_complete[3]);

    // The same message with good values is taken.
    for (int k = 0; k < kBingoBalls; ++k) bad.bingo_balls[k] = k;
    bad.bingo_stage = 4;
    bad.param1 = 60;
    b.receive(bad, 1);
    EXPECT_EQ(b.stage(), c.type == MSG_BINGO_BALL ? 5 : 4);
    EXPECT_EQ(b.hall.stage_clock, 60);
  }
}

TEST(BingoHall, LineFlagsClearWhenTheHostsDataSaysStageZero) {
  HallBus bus;
  HallClient& a = bus.add(1);
  HallClient& b = bus.add(2);
  a.enter();
  bus.deliver();
  b.enter();
  bus.deliver();
  b.hall.card.line_complete[2] = b.hall.card.line_paid[2] = b.hall.card.prize_lit[9] = true;
  b.ctx.sp.screen = kScreenLobby;  // b's own clock does not run the reset
  a.ctx.sp.bingo_stage = kStageOver;
  a.tick();  // the host's reset: ball message, new game, data at stage 0
  bus.deliver();
  EXPECT_EQ(b.stage(), 0);
  EXPECT_FALSE(any_flag(b.hall.card));
}

// The hall host vanishes at a moment of the game: the hall player with the
// lowest id goes on as host from the stage and balls it had, and nobody's
// card, lines or points change; the game then runs to its end and the next
// one starts under the new host.
TEST(BingoHall, TheLowestHallPlayerTakesOverAVanishedHost) {
  struct Case {
    const char* what;
    int stage;  // the host's stage when it goes
  } cases[] = {{"entry countdown", kStageCountdown}, {"mid-game", 6}, {"closing", kStageClosing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HallBus bus;
    HallClient& z = bus.add(1);  // stays in the lobby
    HallClient& a = bus.add(2);
    HallClient& b = bus.add(3);
    HallClient& d = bus.add(5);
    a.enter();
    bus.deliver();
    d.enter();
    bus.deliver();
    b.enter();  // after d: lower, yet it entered last
    bus.deliver();
    if (c.stage == kStageCountdown) bus.tick_all(30);
    else run_until(bus, a, c.stage);
    EXPECT_EQ(d.hall.hall_players(), (std::set<std::uint32_t>{2, 3})) << "the host's data named b";

    const StatePacket b_before = b.ctx.sp, d_before = d.ctx.sp;
    const BingoCard b_card = b.hall.card, d_card = d.hall.card;
    b.win.sent.clear();
    bus.vanish(2);
    EXPECT_TRUE(b.hall.hosts_hall);
    EXPECT_EQ(b.win.sent_types(), std::vector<int>{MSG_BINGO_OPEN});
    EXPECT_FALSE(d.hall.hosts_hall);
    bus.deliver();
    for (HallClient* x : {&z, &b, &d}) {
      EXPECT_EQ(x->hall.hall_host(), 3u);
      EXPECT_EQ(x->ctx.sp.bingo_open, 1);
    }
    for (auto [x, before, card] : {std::tuple{&b, &b_before, &b_card}, std::tuple{&d, &d_before, &d_card}}) {
      EXPECT_TRUE(x->in_hall());
      EXPECT_EQ(x->stage(), c.stage);
      EXPECT_EQ(std::memcmp(x->ctx.sp.bingo_balls, before->bingo_balls, sizeof before->bingo_balls), 0);
      EXPECT_EQ(x->ctx.sp.points, before->points);
      EXPECT_EQ(x->hall.card.cells(), card->cells());
      EXPECT_EQ(std::memcmp(x->hall.card.line_paid, card->line_paid, sizeof card->line_paid), 0);
    }
    // The game goes on under b, into the next one.
    run_until(bus, b, kStageOver);
    run_until(bus, b, 2);
    EXPECT_EQ(d.stage(), 2);
    EXPECT_TRUE(d.same_balls(b));
    EXPECT_TRUE(z.same_balls(b)) << "the lobby hears the new host's balls too";
  }
}

// Who is left decides: a host alone in the hall takes it with it; a player
// that went back to the lobby is no longer counted.
TEST(BingoHall, AVanishedHostWithNobodyLeftClosesTheHall) {
  HallBus bus;
  HallClient& a = bus.add(2);
  HallClient& b = bus.add(3);
  HallClient& d = bus.add(4);
  a.enter();
  bus.deliver();
  b.enter();
  bus.deliver();
  b.win.answers.push_back(MsgAnswer::Ok);
  b.click_leave();
  EXPECT_EQ(b.win.sent_types(), (std::vector<int>{MSG_BINGO_ASK, MSG_BINGO_LEAVE}));
  bus.deliver();
  EXPECT_TRUE(a.hall.hall_players().empty());
  bus.vanish(2);
  bus.deliver();
  for (HallClient* x : {&b, &d}) {
    EXPECT_EQ(x->ctx.sp.bingo_open, 0);
    EXPECT_EQ(x->hall.hall_host(), 0u);
    EXPECT_FALSE(x->hall.hosts_hall);
  }
  EXPECT_TRUE(bus.queue.empty());
}

// While the host is away only the lowest id in the hall may claim it; any
// other claim, or a host message from outside the hall, changes nothing.
TEST(BingoHall, OnlyTheNextHostsClaimCounts) {
  HallBus bus;
  HallClient& z = bus.add(1);  // lobby
  HallClient& a = bus.add(2);
  HallClient& b = bus.add(3);
  HallClient& d = bus.add(5);
  HallClient& e = bus.add(6);
  for (HallClient* x : {&a, &b, &d, &e}) {
    x->enter();
    bus.deliver();
  }
  bus.tick_all(5);
  bus.vanish(2);
  ASSERT_EQ(bus.queue.size(), 1u);
  const auto claim = bus.queue.front();
  bus.queue.clear();

  StatePacket forged = e.ctx.sp;
  forged.type = MSG_BINGO_OPEN;
  for (auto [sender, screen] : {std::pair{6u, kScreenBingo}, std::pair{5u, kScreenBingo}, std::pair{1u, kScreenLobby},
                                std::pair{1u, kScreenBingo}}) {
    SCOPED_TRACE(sender);
    forged.screen = screen;
    const StatePacket before = d.ctx.sp;
    HallClient& to = sender == 5 ? e : d;
    to.receive(forged, sender);
    EXPECT_EQ(to.hall.hall_host(), 0u);
    EXPECT_FALSE(to.hall.hosts_hall);
    if (&to == &d) {
      EXPECT_EQ(std::memcmp(&before, &d.ctx.sp, sizeof before), 0);
    }
  }
  bus.queue.push_back(claim);
  bus.deliver();
  for (HallClient* x : {&z, &d, &e}) EXPECT_EQ(x->hall.hall_host(), 3u);
}

// A newcomer hears the hall host's open message again after the greetings,
// so it knows whose departure closes the hall.
TEST(BingoHall, ANewcomerLearnsTheHallHost) {
  HallBus bus;
  HallClient& s = bus.add(1);  // hosts the session, stays in the lobby
  HallClient& a = bus.add(4);
  s.ctx.hosts_session = true;
  a.enter();
  bus.deliver();
  // The session host's copy missed the hall: its sync says "free".
  s.ctx.sp.bingo_open = 0;

  HallClient& n = bus.add(9);
  n.ctx.sp.bingo_open = 0;
  a.win.sent.clear();
  s.system(net::DPSYS_CREATEPLAYERORGROUP, 9);
  a.system(net::DPSYS_CREATEPLAYERORGROUP, 9);
  EXPECT_EQ(a.win.sent_types(), (std::vector<int>{MSG_ANNOUNCE, MSG_BINGO_OPEN}));
  bus.deliver();
  EXPECT_EQ(n.hall.hall_host(), 4u);
  EXPECT_EQ(n.ctx.sp.bingo_open, 1) << "a known hall host keeps the hall open";
  EXPECT_EQ(a.ctx.sp.bingo_open, 1) << "the hall host keeps its hall open";
  EXPECT_EQ(a.stage(), 0) << "the repeated open message leaves the game alone";

  n.system(net::DPSYS_DESTROYPLAYERORGROUP, 4);
  EXPECT_EQ(n.ctx.sp.bingo_open, 0);
  n.enter();
  EXPECT_TRUE(n.hall.hosts_hall);
}

// The session host's sync tells a newcomer who hosts the hall, so that the
// newcomer hears that host (and notices it leave) before its greeting comes.
TEST(BingoHall, ANewcomerTakesTheHallHostFromTheStateSync) {
  struct Case {
    const char* what;
    std::uint8_t open;
    std::uint32_t named_host;
    bool newcomer_opened_the_hall;  // before the sync reached it
    std::uint32_t host_after;
    std::uint8_t open_after;
  };
  for (const Case& c : {
           Case{"an open hall and its host", 1, 4, false, 4, 1},
           Case{"a closed hall names nobody", 0, 4, false, 0, 0},
           Case{"a hall the newcomer never hosted", 1, 9, false, 0, 1},
           Case{"the newcomer opened the hall meanwhile", 0, 0, true, 9, 1},
       }) {
    SCOPED_TRACE(c.what);
    HallBus bus;
    HallClient& n = bus.add(9);
    n.receiver.lobby_opened();  // joined: waits for the host's tables
    if (c.newcomer_opened_the_hall) n.enter();
    StatePacket sync{};
    sync.type = MSG_STATE_SYNC;
    sync.marker = kMarker;
    sync.param1 = 9;  // names the newcomer
    sync.bingo_open = c.open;
    sync.bingo_hall_host = c.named_host;
    n.receive(sync, 1);
    EXPECT_EQ(n.hall.hall_host(), c.host_after);
    EXPECT_EQ(n.ctx.sp.bingo_open, c.open_after);
    EXPECT_FALSE(n.receiver.awaiting_host_tables());
  }
}

// A client that has not yet heard of a hall opened and closed again (its
// link is slow, or the session host is changing) opens the hall itself; the
// old host's open and close reach it only afterwards. The others heard them
// before its open, so for them it hosts the hall: it must go on hosting it.
// The same holds when the old host's close crossed its open, or came after.
TEST(BingoHall, AnOpenAndCloseHeardLateLeaveTheHallWithOneHost) {
  enum Order { kOldHallFirst, kCrossing, kNewOpenFirst };
  for (const Order order : {kOldHallFirst, kCrossing, kNewOpenFirst}) {
    SCOPED_TRACE(order);
    HallBus bus;
    HallClient& old_host = bus.add(2);
    HallClient& lobby = bus.add(5);
    HallClient& late = bus.add(9);
    HallClient& player = bus.add(7);  // in the old host's hall

    old_host.enter();
    std::deque<std::pair<std::uint32_t, StatePacket>> old_open;
    std::swap(old_open, bus.queue);  // the old host's open and first game
    auto everybody_but_late = [&](const std::deque<std::pair<std::uint32_t, StatePacket>>& q) {
      for (const auto& [from, packet] : q)
        for (HallClient* x : {&old_host, &lobby, &player})
          if (x->ctx.own_dpid != from) x->receive(packet, from);
    };
    everybody_but_late(old_open);
    player.enter();
    ASSERT_FALSE(player.hall.hosts_hall);
    std::deque<std::pair<std::uint32_t, StatePacket>> ask;
    std::swap(ask, bus.queue);
    everybody_but_late(ask);

    std::deque<std::pair<std::uint32_t, StatePacket>> old_close;
    if (order != kNewOpenFirst) {
      old_host.click_leave();
      std::swap(old_close, bus.queue);
      if (order == kOldHallFirst) everybody_but_late(old_close);
    }
    ASSERT_EQ(late.ctx.sp.bingo_open, 0) << "it has heard nothing of the hall";
    late.enter();
    ASSERT_TRUE(late.hall.hosts_hall);
    if (order == kNewOpenFirst) {
      bus.deliver();  // its open goes first; the old host leaves after it
      old_host.click_leave();
      std::swap(old_close, bus.queue);
      everybody_but_late(old_close);
    } else if (order == kCrossing) {
      bus.deliver();
      everybody_but_late(old_close);
    } else {
      bus.deliver();
    }
    // What it missed reaches it now, in the order it was sent.
    for (auto* q : {&old_open, &ask, &old_close})
      for (const auto& [from, packet] : *q) late.receive(packet, from);
    bus.deliver();

    EXPECT_TRUE(late.hall.hosts_hall);
    EXPECT_TRUE(late.in_hall());
    for (HallClient* x : {&old_host, &lobby, &late, &player}) {
      SCOPED_TRACE(x->ctx.own_dpid);
      EXPECT_EQ(x->hall.hall_host(), 9u);
      EXPECT_EQ(x->ctx.sp.bingo_open, 1);
    }
    EXPECT_FALSE(old_host.in_hall());
    EXPECT_FALSE(player.in_hall()) << "the old host's leave closed its hall";
  }
}

TEST(BingoHall, ClosingTheProgram) {
  HallBus bus;
  HallClient& a = bus.add(1);
  HallClient& b = bus.add(2);
  a.enter();
  bus.deliver();
  b.enter();
  bus.deliver();
  b.win.sent.clear();
  b.hall.close_on_exit();
  EXPECT_TRUE(b.win.sent.empty()) << "a player quits silently";
  a.win.sent.clear();
  a.hall.close_on_exit();
  EXPECT_EQ(a.win.sent_types(), std::vector<int>{MSG_BINGO_CLOSE});
  bus.deliver();
  EXPECT_EQ(b.ctx.sp.screen, kScreenLobby);
}

TEST(BingoHall, HeldClockTicksCollapseIntoOne) {
  HallBus bus;
  HallClient& a = bus.add(1);
  a.enter();
  Inbox inbox([](std::uint32_t&, std::vector<std::uint8_t>&) { return false; },
              [](std::uint32_t, std::span<const std::uint8_t>) {}, a.ctx.timeline);
  inbox.start();
  // A message box of a user action awaits its answer: the timer fires
  // three times meanwhile.
  a.win.hold_answers = true;
  inbox.run_action([&] { a.ctx.timeline.tell("確認", "テスト", MsgIcon::None); });
  for (int i = 0; i < 3; ++i) a.hall.clock_fired(inbox);
  EXPECT_EQ(a.hall.stage_clock, 0) << "held while the action runs";
  a.win.answer(MsgAnswer::Ok);
  EXPECT_EQ(a.hall.stage_clock, 1);
  a.hall.clock_fired(inbox);
  EXPECT_EQ(a.hall.stage_clock, 2);
}

TEST(BingoHall, ClockOutsideTheHallOnlyRedraws) {
  HallBus bus;
  HallClient& a = bus.add(1);
  a.enter();
  a.ctx.sp.screen = kScreenLobby;
  const int redraws = a.win.redraws;
  a.tick(100);
  EXPECT_EQ(a.hall.stage_clock, 0);
  EXPECT_EQ(a.win.redraws, redraws + 100);
}

TEST(BingoHall, TickIntervalSetting) {
  struct Case {
    const char* value;  // nullptr: unset
    int ms;
  } cases[] = {{nullptr, 1000}, {"", 1000},    {"20", 20},      {"10", 10},   {"1000", 1000},
               {"9", 1000},     {"1001", 1000}, {"-50", 1000},  {"50ms", 1000}, {"fast", 1000},
               {"99999999999999999999", 1000}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("TARVIK_BINGO_TICK_MS", c.value, 1);
    else
      unsetenv("TARVIK_BINGO_TICK_MS");
    EXPECT_EQ(hall_tick_ms(), c.ms) << (c.value ? c.value : "unset");
  }
  unsetenv("TARVIK_BINGO_TICK_MS");
}

}  // namespace
}  // namespace tarvik
