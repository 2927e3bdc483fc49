// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "reversi/table_bus.h"

namespace tarvik {
namespace {

using testing::Bus;
using testing::TableClient;

std::string name_at(const TableClient& c, int t, int s) { return sjis::to_utf8(c.ctx.sp.seat_name_text(t, s)); }

// Alice (10) and Bob (20) play at table 2; Sue (30) watches.
struct TwoPlayers : ::testing::Test {
  Bus bus;
  TableClient& alice = bus.add(10, "Alice");
  TableClient& bob = bus.add(20, "Bob");
  TableClient& sue = bus.add(30, "Sue");

  void start_game() {
    alice.reserve(2);
    bus.deliver();
    bob.reserve(2);
    bus.deliver();
    sue.watch_table(2);
  }
  // Every client's copy of table t.
  void expect_same_board(int t) {
    for (auto& c : bus.clients)
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
          ASSERT_EQ(c->ctx.sp.cell(x, y, t), alice.ctx.sp.cell(x, y, t)) << x << "," << y;
  }
};

TEST_F(TwoPlayers, ReservationThenStart) {
  alice.reserve(2);
  EXPECT_EQ(alice.ctx.sp.table_state[1], 1);
  EXPECT_TRUE(alice.ctx.holds_reservation);
  EXPECT_TRUE(alice.rules.seated);
  EXPECT_EQ(alice.rules.own_colour, kRed);
  EXPECT_EQ(alice.ctx.sp.screen, 0) << "the first player waits in the lobby";
  EXPECT_EQ(alice.win.redraws, 0) << "and draws nothing of its own";
  bus.deliver();
  for (TableClient* c : {&bob, &sue}) {
    EXPECT_EQ(c->ctx.sp.table_state[1], 1);
    EXPECT_EQ(name_at(*c, 1, 0), "Alice");
  }

  bob.reserve(2);
  EXPECT_EQ(bob.ctx.sp.screen, 2);
  EXPECT_EQ(bob.ctx.sp.points, -1);
  EXPECT_FALSE(bob.rules.own_turn);
  EXPECT_EQ(bob.rules.own_colour, kWhite);
  EXPECT_EQ(bob.win.captions.size(), 1u) << "the caption shows the point paid";
  bus.deliver();
  EXPECT_EQ(alice.ctx.sp.screen, 2);
  EXPECT_EQ(alice.ctx.sp.points, -1);
  EXPECT_TRUE(alice.rules.own_turn) << "colour 1 moves first";
  EXPECT_EQ(alice.win.sounds, std::vector<int>{1});
  EXPECT_EQ(alice.win.chat_clears, 1);
  EXPECT_EQ(sue.ctx.sp.table_state[1], 2);
  EXPECT_EQ(name_at(sue, 1, 1), "Bob");
  EXPECT_EQ(sue.ctx.sp.points, 0);
  EXPECT_EQ(sue.ctx.sp.screen, 0);
}

TEST_F(TwoPlayers, MovesAndPassesAreReplayedEverywhere) {
  start_game();
  alice.click_cell(5, 4);
  EXPECT_FALSE(alice.rules.own_turn);
  bus.deliver();
  expect_same_board(1);
  EXPECT_EQ(alice.ctx.sp.cell(4, 4, 1), kRed);
  EXPECT_TRUE(bob.rules.own_turn);
  EXPECT_EQ(bob.win.sounds.back(), 1);
  EXPECT_EQ(sue.win.sounds.back(), 1) << "a spectator hears every move";
  EXPECT_FALSE(sue.rules.own_turn);

  // An illegal click keeps the turn and sends nothing.
  bob.click_cell(0, 0);
  EXPECT_TRUE(bus.queue.empty());
  EXPECT_TRUE(bob.rules.own_turn);

  bob.click_pass();
  EXPECT_FALSE(bob.rules.own_turn);
  bus.deliver();
  EXPECT_TRUE(alice.rules.own_turn);
  // Out of turn nothing moves.
  bob.click_cell(5, 5);
  EXPECT_TRUE(bus.queue.empty());
}

TEST_F(TwoPlayers, TheCountEndsTheGameOnEveryClientAtTheTable) {
  start_game();
  // One white stone left, which red's next move takes.
  for (auto& c : bus.clients) {
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) c->ctx.sp.cell(x, y, 1) = kEmpty;
    c->ctx.sp.cell(0, 0, 1) = kRed;
    c->ctx.sp.cell(1, 0, 1) = kWhite;
  }
  alice.click_cell(2, 0);
  bus.deliver();
  for (auto& c : bus.clients) {
    SCOPED_TRACE(c->ctx.own_dpid);
    EXPECT_TRUE(c->rules.game_over);
    EXPECT_EQ(c->rules.result, GameResult::RedWon);
    EXPECT_FALSE(c->rules.own_turn);
  }
  EXPECT_EQ(alice.ctx.sp.points, -1 + 2);
  EXPECT_EQ(bob.ctx.sp.points, -1);
  EXPECT_EQ(sue.ctx.sp.points, 0);

  // After the end the first to leave frees the table and sends the others back.
  bob.click_leave();
  EXPECT_TRUE(bob.win.boxes.empty()) << "no question after the end";
  bus.deliver();
  for (auto& c : bus.clients) {
    SCOPED_TRACE(c->ctx.own_dpid);
    EXPECT_EQ(c->ctx.sp.screen, 0);
    EXPECT_EQ(c->ctx.sp.table_state[1], 0);
    EXPECT_EQ(c->ctx.holds_reservation, 0);
    EXPECT_FALSE(c->rules.game_over);
  }
}

TEST_F(TwoPlayers, SpectatorLeavesAloneDuringTheGame) {
  start_game();
  sue.click_leave();
  EXPECT_TRUE(bus.queue.empty());
  EXPECT_EQ(sue.ctx.sp.screen, 0);
  EXPECT_EQ(alice.ctx.sp.screen, 2);
  EXPECT_EQ(alice.ctx.sp.table_state[1], 2);
}

TEST_F(TwoPlayers, LeavingARunningGameAsksFirst) {
  start_game();
  alice.win.answers = {MsgAnswer::Cancel};
  alice.click_leave();
  ASSERT_EQ(alice.win.boxes.size(), 1u);
  EXPECT_TRUE(bus.queue.empty());
  EXPECT_EQ(alice.ctx.sp.screen, 2);

  alice.click_leave();
  EXPECT_EQ(alice.ctx.sp.screen, 0);
  EXPECT_FALSE(alice.rules.own_turn) << "no turn is carried back to the lobby";
  bus.deliver();
  EXPECT_EQ(bob.ctx.sp.screen, 0);
  EXPECT_FALSE(bob.ctx.holds_reservation);
  EXPECT_EQ(sue.ctx.sp.screen, 0);
  EXPECT_EQ(sue.ctx.sp.table_state[1], 0);
}

TEST_F(TwoPlayers, APlayerWhoLeavesTheSessionFreesTheTable) {
  start_game();
  for (TableClient* c : {&bob, &sue}) c->tables.on_player_left(10);
  EXPECT_EQ(bob.ctx.sp.screen, 0);
  EXPECT_EQ(bob.ctx.sp.table_state[1], 0);
  EXPECT_EQ(bob.win.chat_clears, 2);
  EXPECT_EQ(sue.ctx.sp.screen, 0);
  EXPECT_EQ(sue.ctx.sp.table_state[1], 0);

  // A waiting player who leaves frees its seat too.
  Bus bus2;
  TableClient& a = bus2.add(1, "A");
  TableClient& b = bus2.add(2, "B");
  a.reserve(4);
  bus2.deliver();
  b.tables.on_player_left(1);
  EXPECT_EQ(b.ctx.sp.table_state[3], 0);
  EXPECT_EQ(name_at(b, 3, 0), "");
  b.tables.on_player_left(99);  // nobody we know: nothing changes
  EXPECT_EQ(b.ctx.sp.table_state[3], 0);
}

TEST_F(TwoPlayers, OutOfRangeMessagesTouchNothing) {
  start_game();
  struct Case {
    const char* what;
    int type, screen, p1, p2, p3;
  };
  const Case cases[] = {
      {"reserve of table 5", MSG_RESERVE, 0, 5, 0, 0},
      {"reserve of table -1", MSG_RESERVE, 0, -1, 0, 0},
      {"cancel of table 9", MSG_CANCEL, 0, 9, 0, 0},
      {"start on screen 0", MSG_GAME_START, 0, 0, 0, 0},
      {"start on screen 6", MSG_GAME_START, 6, 0, 0, 0},
      {"move on screen 7", MSG_MOVE, 7, 2, 3, 1},
      {"move to column 8", MSG_MOVE, 2, 8, 3, 1},
      {"move to row -1", MSG_MOVE, 2, 3, -1, 1},
      {"move of colour 3", MSG_MOVE, 2, 3, 2, 3},
      {"pass on screen -4", MSG_PASS, -4, 0, 0, 0},
      {"leave on screen 11", MSG_LEAVE, 11, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatePacket msg = bob.ctx.sp;
    msg.type = c.type;
    msg.screen = c.screen;
    msg.param1 = c.p1;
    msg.param2 = c.p2;
    msg.param3 = c.p3;
    StatePacket before = sue.ctx.sp;
    sue.receive(msg, 20);
    EXPECT_EQ(std::memcmp(&before, &sue.ctx.sp, sizeof before), 0);
  }
}

TEST_F(TwoPlayers, NoSeatAtAFullTableOrOneInAStateNobodyMakes) {
  for (int state : {2, 3, -1}) {
    SCOPED_TRACE(state);
    alice.ctx.sp.table_state[4] = state;
    alice.win.boxes.clear();
    StatePacket before = alice.ctx.sp;
    alice.reserve(5);
    EXPECT_EQ(alice.box_texts(), std::vector<std::string>{"接続できませんでした"});
    EXPECT_EQ(std::memcmp(&before, &alice.ctx.sp, sizeof before), 0);
    EXPECT_TRUE(bus.queue.empty());
    EXPECT_FALSE(alice.ctx.holds_reservation);
  }
}

TEST_F(TwoPlayers, MovesFromSomeoneNotSeatedThereAreIgnored) {
  start_game();
  StatePacket forged = sue.ctx.sp;
  forged.type = MSG_MOVE;
  forged.screen = 2;
  forged.param1 = 5;
  forged.param2 = 4;
  forged.param3 = kRed;
  StatePacket before = bob.ctx.sp;
  bob.receive(forged, 30);  // Sue only watches
  EXPECT_EQ(std::memcmp(&before, &bob.ctx.sp, sizeof before), 0);
  EXPECT_FALSE(bob.rules.own_turn);
}

// A click made while the opponent's stone turns, at any frame of the turn
// (input_ready is on again at the placing frame and at each cell's last), is
// judged as made outside this client's turn: once the turn has come it
// neither moves nor passes.
TEST(ClickDuringTurn, AClickDuringTheOpponentsStoneTurnChangesNothing) {
  struct Case {
    const char* what;
    int x, y;
  };
  const Case cases[] = {{"a legal cell", 34 * 5 + 21, 34 * 5 + 21}, {"the pass button", 300, 110}};
  for (const Case& k : cases) {
    int frames = 0;
    int kept = 0;
    for (int frame = 1; frame == 1 || frame <= frames; ++frame) {
      SCOPED_TRACE(::testing::Message() << k.what << ", frame " << frame);
      Bus bus;
      TableClient& alice = bus.add(10, "Alice");
      TableClient& bob = bus.add(20, "Bob");
      alice.reserve(2);
      bus.deliver();
      bob.reserve(2);
      bus.deliver();
      bob.win.sent.clear();
      int seen = 0;
      bob.win.on_process_events = [&] {
        if (++seen == frame) bob.window_click(k.x, k.y);
      };
      alice.click_cell(5, 4);  // red: turns (4, 4) up to (3, 4); then (5, 5) is Bob's
      bus.deliver();
      bob.win.on_process_events = nullptr;
      frames = seen;
      kept += static_cast<int>(bob.held_clicks.size());
      ASSERT_TRUE(bob.rules.own_turn);
      bob.run_held_clicks();
      EXPECT_TRUE(bob.win.sent.empty());
      EXPECT_TRUE(bob.rules.own_turn);
      EXPECT_EQ(bob.ctx.sp.cell(5, 5, 1), kEmpty);

      if (frame == frames) {
        // The same click in Bob's turn is a move (or a pass).
        bob.window_click(k.x, k.y);
        bob.run_held_clicks();
        EXPECT_EQ(bob.win.sent.size(), 1u);
        EXPECT_FALSE(bob.rules.own_turn);
      }
    }
    EXPECT_EQ(frames, 19) << "the placing frame and nine for each of the two stones turned";
    EXPECT_EQ(kept, 3) << "input_ready lets clicks through at the placing frame and each stone's last";
  }
}

// Two claims to one seat cross on the network: the lower id keeps it, on
// every client, whichever order the claims travel in.
TEST(CrossingClaims, LowerIdKeepsTheFirstSeat) {
  for (bool alice_first : {true, false}) {
    SCOPED_TRACE(alice_first ? "alice sends first" : "bob sends first");
    Bus bus;
    TableClient& alice = bus.add(10, "Alice");
    TableClient& bob = bus.add(20, "Bob");
    TableClient& carol = bus.add(30, "Carol");
    if (alice_first) {
      alice.reserve(1);
      bob.reserve(1);
    } else {
      bob.reserve(1);
      alice.reserve(1);
    }
    bus.deliver();
    for (auto& c : bus.clients) {
      EXPECT_EQ(c->ctx.sp.table_state[0], 1);
      EXPECT_EQ(name_at(*c, 0, 0), "Alice");
      EXPECT_EQ(c->tables.holder(0, 0), 10u);
    }
    EXPECT_TRUE(alice.ctx.holds_reservation);
    EXPECT_FALSE(bob.ctx.holds_reservation);
    EXPECT_FALSE(bob.rules.seated);
    EXPECT_EQ(bob.box_texts(), std::vector<std::string>{"接続できませんでした"});
    EXPECT_TRUE(alice.win.boxes.empty());

    // The table goes on normally: Carol sits down and plays Alice.
    carol.reserve(1);
    bus.deliver();
    EXPECT_EQ(alice.ctx.sp.screen, 1);
    EXPECT_TRUE(alice.rules.own_turn);
    EXPECT_EQ(bob.ctx.sp.screen, 0);
    EXPECT_EQ(bob.ctx.sp.points, 0);
  }
}

TEST(CrossingClaims, LowerIdKeepsTheSecondSeatAndTheLoserGetsItsPointBack) {
  Bus bus;
  TableClient& alice = bus.add(10, "Alice");
  TableClient& bob = bus.add(20, "Bob");
  TableClient& carol = bus.add(15, "Carol");
  TableClient& dave = bus.add(40, "Dave");
  alice.reserve(3);
  bus.deliver();
  bob.reserve(3);   // both take the second seat before hearing of each other
  carol.reserve(3);
  EXPECT_EQ(bob.ctx.sp.screen, 3);
  bus.deliver();
  for (auto& c : bus.clients) {
    SCOPED_TRACE(c->ctx.own_dpid);
    EXPECT_EQ(c->ctx.sp.table_state[2], 2);
    EXPECT_EQ(name_at(*c, 2, 1), "Carol");
    EXPECT_EQ(c->tables.holder(2, 1), 15u);
  }
  EXPECT_EQ(bob.ctx.sp.screen, 0);
  EXPECT_EQ(bob.ctx.sp.points, 0) << "the game that never was costs nothing";
  EXPECT_FALSE(bob.ctx.holds_reservation);
  EXPECT_EQ(bob.win.boxes.size(), 1u);
  EXPECT_EQ(alice.ctx.sp.screen, 3);
  EXPECT_EQ(alice.ctx.sp.points, -1) << "the waiting player pays once";
  EXPECT_TRUE(alice.rules.own_turn);
  EXPECT_EQ(carol.ctx.sp.screen, 3);
  EXPECT_EQ(dave.ctx.sp.screen, 0);

  // Alice moves; Carol, not Bob, gets the turn.
  alice.click_cell(5, 4);
  bus.deliver();
  EXPECT_TRUE(carol.rules.own_turn);
  EXPECT_FALSE(bob.rules.own_turn);
}

// The waiting player gives up while a newcomer takes the second seat: the
// two messages cross, the session passes them on in either order, and every
// client ends with the table empty (the waiting player never played); the
// one who sat down goes back to the lobby with its point.
TEST(CrossingClaims, ACancelCrossingTheSecondSeatLeavesTheTableEmptyEverywhere) {
  struct Case {
    const char* what;
    bool cancel_first;     // which of the two the session passes on first
  };
  for (const Case& k : {Case{"the cancel goes first", true}, Case{"the second seat goes first", false}}) {
    SCOPED_TRACE(k.what);
    Bus bus;
    TableClient& alice = bus.add(10, "Alice");
    TableClient& bob = bus.add(20, "Bob");
    TableClient& carol = bus.add(30, "Carol");
    bob.reserve(4);
    bus.deliver();
    ASSERT_EQ(carol.ctx.sp.table_state[3], 1);
    // Neither has heard of the other's step when taking its own.
    if (k.cancel_first) {
      bob.cancel(4);
      carol.reserve(4);
    } else {
      carol.reserve(4);
      bob.cancel(4);
    }
    ASSERT_EQ(carol.ctx.sp.screen, 4);
    bus.deliver();
    for (auto& c : bus.clients) {
      SCOPED_TRACE(c->ctx.own_dpid);
      EXPECT_EQ(c->ctx.sp.table_state[3], 0);
      EXPECT_EQ(c->tables.holder(3, 0), 0u);
      EXPECT_EQ(c->tables.holder(3, 1), 0u);
      EXPECT_EQ(c->ctx.sp.screen, 0);
      EXPECT_EQ(c->ctx.holds_reservation, 0);
      EXPECT_FALSE(c->rules.seated);
    }
    EXPECT_EQ(carol.ctx.sp.points, 0) << "the game that never was costs nothing";
    EXPECT_EQ(carol.box_texts(), std::vector<std::string>{"接続できませんでした"});
    EXPECT_EQ(bob.ctx.sp.points, 0);
    EXPECT_TRUE(alice.win.boxes.empty());

    // The table is free for the next pair, alike everywhere.
    alice.reserve(4);
    bus.deliver();
    carol.reserve(4);
    bus.deliver();
    for (auto& c : bus.clients) {
      EXPECT_EQ(c->ctx.sp.table_state[3], 2);
      EXPECT_EQ(c->tables.holder(3, 0), 10u);
      EXPECT_EQ(c->tables.holder(3, 1), 30u);
    }
    EXPECT_EQ(alice.ctx.sp.screen, 4);
    EXPECT_TRUE(alice.rules.own_turn);
  }
}

}  // namespace
}  // namespace tarvik
