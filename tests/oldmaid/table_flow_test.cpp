// SPDX-License-Identifier: GPL-3.0-or-later
// The Old Maid tables on several clients joined by an in-memory bus: the
// table's life, whole games, the host's authority over turns and hands, and
// the seats when joins cross.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "oldmaid/old_maid_bus.h"

namespace tarvik {
namespace {

using testing::MaidBus;
using testing::MaidClient;

std::string seat_name(const MaidClient& c, int s) { return sjis::to_utf8(c.ctx.sp.old_maid_seat_name_text(s)); }

// Drives the seated humans until the game at the host's table is over: each
// picks the first card when told to pick and ends its turn when told to
// arrange (rotating now and then). False when the game does not end.
bool play_to_end(MaidBus& bus, MaidClient& host, std::vector<MaidClient*> humans) {
  for (int round = 0; round < 5000; ++round) {
    bus.deliver();
    if (host.tables.game_over) return true;
    bool acted = false;
    for (MaidClient* h : humans) {
      if (h->tables.own_phase == TurnPhase::Pick) {
        h->pick(0);
        acted = true;
      } else if (h->tables.own_phase == TurnPhase::Arrange) {
        if (round % 3 == 0) h->rotate_left();
        h->end_turn();
        acted = true;
      }
    }
    if (!acted && bus.queue.empty()) return false;  // nobody can move
  }
  return false;
}

// After a card has moved, the next hands the host sends equal what each
// client made of the move itself.
void check_moves_replayed(MaidBus& bus, std::uint32_t host_id, int& checked) {
  auto last_move_from_host = std::make_shared<std::map<std::uint32_t, bool>>();
  bus.before_delivery = [=, &checked](MaidClient& to, std::uint32_t from, const StatePacket& p) {
    if (from != host_id || !to.tables.table()) return;
    bool& moved = (*last_move_from_host)[to.id()];
    if (p.type == MSG_OLD_MAID_HANDS && moved) {
      EXPECT_TRUE(to.same_cards(p)) << "client " << to.id() << " replayed a move differently";
      ++checked;
    }
    moved = p.type == MSG_OLD_MAID_MOVE;
  };
}

struct OldMaidTable : ::testing::Test {
  MaidBus bus;
  MaidClient& alice = bus.add(10, "Alice", 101);
  MaidClient& bob = bus.add(20, "Bob", 202);
  MaidClient& sue = bus.add(30, "Sue", 303);
  MaidClient& lou = bus.add(40, "Lou", 404);  // stays in the lobby

  // Alice opens table 2; Bob and Sue enter it.
  void open_table() {
    alice.open(2);
    bus.deliver();
    bob.open(2);
    bus.deliver();
    sue.open(2);
    bus.deliver();
  }
};

TEST_F(OldMaidTable, OpeningAndEntering) {
  alice.open(2);
  EXPECT_TRUE(alice.tables.hosts_table);
  EXPECT_TRUE(alice.tables.knows_seats);
  EXPECT_EQ(alice.ctx.sp.screen, 8);
  ASSERT_EQ(alice.win.sent.size(), 1u);
  EXPECT_EQ(alice.win.sent[0].type, MSG_OLD_MAID_TABLE);
  EXPECT_EQ(alice.win.sent[0].screen, 0) << "sent from the lobby";
  EXPECT_EQ(alice.win.chat_clears, 1);
  bus.deliver();
  for (MaidClient* c : {&bob, &sue, &lou}) {
    EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 1);
    EXPECT_EQ(c->tables.table_host(2), 10u);
  }

  bob.open(2);
  EXPECT_EQ(bob.ctx.sp.screen, 8);
  EXPECT_FALSE(bob.tables.knows_seats);
  EXPECT_EQ(bob.win.sent.back().type, MSG_OLD_MAID_ASK);
  bob.move(300, 48);
  EXPECT_FALSE(bob.screen.hot_first_button) << "no seat before the seat data";
  bob.move(300, 176);
  EXPECT_TRUE(bob.screen.hot_leave_button) << "leaving works at once";
  bus.deliver();
  EXPECT_TRUE(bob.tables.knows_seats);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(seat_name(bob, s), "COM");
  EXPECT_EQ(sue.ctx.sp.screen, 0);
}

TEST_F(OldMaidTable, LeavingBeforeTheSeatDataArrives) {
  alice.open(2);
  bus.deliver();
  bob.open(2);
  bob.leave();  // the host has not answered yet
  EXPECT_EQ(bob.ctx.sp.screen, 0);
  EXPECT_EQ(bob.tables.table(), 0);
  bus.deliver();
  EXPECT_EQ(alice.ctx.sp.screen, 8) << "a guest leaves silently";
  EXPECT_EQ(bob.ctx.sp.old_maid_table_state[1], 1);
}

TEST_F(OldMaidTable, TakingSeatsCostsTwoPointsAndFillsInOrder) {
  open_table();
  bob.sit();
  EXPECT_TRUE(bob.tables.seated);
  EXPECT_EQ(bob.tables.own_seat, 0);
  EXPECT_EQ(bob.ctx.sp.points, -2);
  EXPECT_FALSE(bob.win.captions.empty()) << "the caption shows the fee";
  EXPECT_EQ(bob.win.sounds.back(), 2);
  bob.sit();  // a second release on the same place
  EXPECT_EQ(bob.ctx.sp.points, -2);
  bus.deliver();
  alice.sit();
  bus.deliver();
  for (MaidClient* c : {&alice, &bob, &sue}) {
    EXPECT_EQ(seat_name(*c, 0), "Bob");
    EXPECT_EQ(seat_name(*c, 1), "Alice");
    EXPECT_EQ(seat_name(*c, 2), "COM");
    EXPECT_EQ(c->ctx.sp.old_maid_seat_or_turn, 2);
  }
  EXPECT_EQ(alice.tables.own_seat, 1);
  EXPECT_EQ(alice.tables.holder(0), 20u);
  EXPECT_FALSE(alice.tables.computer_seat[0]);
  EXPECT_FALSE(alice.tables.computer_seat[1]);
  EXPECT_TRUE(alice.tables.computer_seat[2]);
  EXPECT_EQ(sue.ctx.sp.points, 0);
}

TEST_F(OldMaidTable, TwoJoinsAtOnceSettleOnTheHostsSeats) {
  open_table();
  bob.sit();
  sue.sit();  // neither has heard of the other
  EXPECT_EQ(bob.tables.own_seat, 0);
  EXPECT_EQ(sue.tables.own_seat, 0);
  bus.deliver();
  EXPECT_NE(bob.tables.own_seat, sue.tables.own_seat);
  EXPECT_EQ(alice.tables.holder(bob.tables.own_seat), bob.id());
  EXPECT_EQ(alice.tables.holder(sue.tables.own_seat), sue.id());
  for (MaidClient* c : {&bob, &sue}) {
    for (int s = 0; s < 4; ++s) EXPECT_EQ(seat_name(*c, s), seat_name(alice, s)) << "seat " << s;
    EXPECT_EQ(c->ctx.sp.old_maid_seat_or_turn, 2);
  }
  EXPECT_EQ(seat_name(alice, bob.tables.own_seat), "Bob");
  EXPECT_EQ(seat_name(alice, sue.tables.own_seat), "Sue");
}

TEST_F(OldMaidTable, AJoinToAFullOrStartedTableIsRefunded) {
  open_table();
  MaidClient& dan = bus.add(50, "Dan", 505);
  MaidClient& eve = bus.add(60, "Eve", 606);
  dan.open(2);
  eve.open(2);
  bus.deliver();
  bob.sit();
  bus.deliver();
  sue.sit();
  bus.deliver();
  alice.sit();
  bus.deliver();
  dan.sit();
  eve.sit();  // both take the last seat; the host gives it to Dan and deals
  bus.deliver();
  EXPECT_EQ(alice.ctx.sp.old_maid_dealt, 1);
  EXPECT_TRUE(dan.tables.seated);
  EXPECT_EQ(dan.tables.own_seat, 3);
  EXPECT_EQ(dan.ctx.sp.points, -2);
  EXPECT_FALSE(eve.tables.seated);
  EXPECT_EQ(eve.ctx.sp.points, 0) << "the fee comes back";
  EXPECT_EQ(seat_name(eve, 3), "Dan");
  int deals = 0;
  for (const auto& p : alice.win.sent) deals += p.type == MSG_OLD_MAID_HANDS && p.old_maid_seat_or_turn == 4;
  EXPECT_EQ(deals, 1) << "the fourth seat deals once";
}

TEST_F(OldMaidTable, AJoinToAStartedTableIsRefunded) {
  open_table();
  bob.sit();
  bus.deliver();
  alice.start();
  sue.sit();  // before the deal reaches her
  bus.deliver();
  EXPECT_FALSE(sue.tables.seated);
  EXPECT_EQ(sue.ctx.sp.points, 0);
  EXPECT_EQ(alice.tables.holder(2), 0u);
}

TEST_F(OldMaidTable, TwoOpenersEndWithOneHost) {
  bob.open(3);
  alice.open(3);  // each thinks the table closed
  bus.deliver();
  EXPECT_TRUE(alice.tables.hosts_table) << "the lower id keeps the table";
  EXPECT_FALSE(bob.tables.hosts_table);
  EXPECT_TRUE(bob.tables.knows_seats) << "the guest asked and got the seats";
  EXPECT_EQ(bob.ctx.sp.screen, 9);
  for (MaidClient* c : {&bob, &sue, &lou}) EXPECT_EQ(c->tables.table_host(3), 10u);
  bob.sit();
  bus.deliver();
  EXPECT_EQ(alice.tables.holder(0), bob.id());
}

TEST_F(OldMaidTable, AHostAloneWatchesTheComputersPlayItOut) {
  open_table();
  int checked = 0;
  check_moves_replayed(bus, alice.id(), checked);
  alice.start();
  EXPECT_TRUE(alice.tables.game_over) << "four computers play the game in one call";
  bus.deliver();
  EXPECT_GT(checked, 5);
  for (MaidClient* c : {&alice, &bob, &sue}) {
    EXPECT_TRUE(c->tables.game_over);
    EXPECT_EQ(total_cards(c->ctx.sp), 1);
    EXPECT_TRUE(c->same_cards(alice.ctx.sp));
    EXPECT_EQ(c->ctx.sp.old_maid_seat_or_turn, alice.ctx.sp.old_maid_seat_or_turn);
    EXPECT_EQ(c->hand(c->ctx.sp.old_maid_seat_or_turn), std::vector<int>{kJoker}) << "the loser holds the joker";
  }
  EXPECT_EQ(alice.ctx.sp.points, 0);
  // Back to the waiting room for everybody.
  bob.back_to_waiting();
  bus.deliver();
  for (MaidClient* c : {&alice, &bob, &sue}) {
    EXPECT_EQ(c->ctx.sp.old_maid_dealt, 0);
    EXPECT_FALSE(c->tables.game_over);
  }
  EXPECT_TRUE(alice.tables.hosts_table);
  // 退室 after the end lies where 参加 lies in the waiting room: a second
  // release there before the pointer moves must not take a seat.
  EXPECT_FALSE(bob.screen.hot_first_button);
  bob.router.button_released(MouseButton::Left, 300, 48);
  bob.frames();
  EXPECT_FALSE(bob.tables.seated);
}

TEST_F(OldMaidTable, OneHumanAtSeatTwoPicksFromSeatOne) {
  alice.open(2);
  alice.ctx.sp.old_maid_seat_or_turn = 2;  // the first two seats stay with the computer
  bus.deliver();
  bob.open(2);
  bus.deliver();
  bob.sit();
  bus.deliver();
  EXPECT_EQ(bob.tables.own_seat, 2);
  alice.start();
  // Seat 0 arranged, seat 1 drew from it, and now Bob picks from seat 1.
  int moves = 0;
  for (const auto& p : alice.win.sent) moves += p.type == MSG_OLD_MAID_MOVE;
  EXPECT_EQ(moves, 1);
  bus.deliver();
  EXPECT_EQ(bob.ctx.sp.old_maid_seat_or_turn, 2);
  EXPECT_EQ(bob.ctx.sp.old_maid_target, 1);
  EXPECT_EQ(bob.tables.own_phase, TurnPhase::Pick);
  EXPECT_EQ(alice.tables.turn_phase(), TurnPhase::Pick);
  const int before = hand_size(bob.ctx.sp, 2) + hand_size(bob.ctx.sp, 1);
  bob.pick(0);
  EXPECT_EQ(bob.win.sent_types(), (std::vector<int>{MSG_OLD_MAID_ASK, MSG_OLD_MAID_SIT, MSG_OLD_MAID_PICK_MARKS, MSG_OLD_MAID_PICK}));
  bus.deliver();
  const int after = hand_size(bob.ctx.sp, 2) + hand_size(bob.ctx.sp, 1);
  EXPECT_TRUE(after == before || after == before - 2) << "one card moved, and paired or not";
  EXPECT_TRUE(bob.same_cards(alice.ctx.sp));
  if (!bob.tables.game_over && bob.tables.seated) EXPECT_EQ(bob.tables.own_phase, TurnPhase::Arrange);
  ASSERT_TRUE(play_to_end(bus, alice, {&bob}));
  EXPECT_TRUE(bob.same_cards(alice.ctx.sp));
  EXPECT_FALSE(bob.tables.seated);
  const bool lost = bob.ctx.sp.old_maid_seat_or_turn == 2;
  EXPECT_EQ(bob.ctx.sp.points, lost ? -2 : 2);
}

// Whole games with two humans (the host at seat 0, Bob at seat 1), two
// computers and a watcher, over many deals.
class WholeGames : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  MaidBus bus;
  MaidClient& alice = bus.add(10, "Alice", GetParam());
  MaidClient& bob = bus.add(20, "Bob", GetParam() + 1000);
  MaidClient& sue = bus.add(30, "Sue", GetParam() + 2000);
};

TEST_P(WholeGames, TwoHumansAndTwoComputersPlayToTheEnd) {
  alice.open(2);
  bus.deliver();
  bob.open(2);
  sue.open(2);
  bus.deliver();
  int checked = 0;
  check_moves_replayed(bus, alice.id(), checked);
  alice.sit();
  bus.deliver();
  bob.sit();
  bus.deliver();
  alice.start();
  EXPECT_EQ(alice.tables.own_phase, TurnPhase::Arrange) << "seat 0 only arranges first";
  ASSERT_TRUE(play_to_end(bus, alice, {&alice, &bob}));
  bus.deliver();
  EXPECT_GT(checked, 3);
  for (MaidClient* c : {&bob, &sue}) {
    EXPECT_TRUE(c->same_cards(alice.ctx.sp));
    EXPECT_TRUE(c->tables.game_over);
    EXPECT_EQ(c->ctx.sp.old_maid_seat_or_turn, alice.ctx.sp.old_maid_seat_or_turn);
  }
  EXPECT_EQ(total_cards(alice.ctx.sp), 1);
  EXPECT_FALSE(alice.tables.seated) << "the host watches the end like everybody";
  for (MaidClient* c : {&alice, &bob}) {
    const bool lost = c->ctx.sp.old_maid_seat_or_turn == c->tables.own_seat;
    EXPECT_EQ(c->ctx.sp.points, lost ? -2 : 2) << c->id();
  }
}

INSTANTIATE_TEST_SUITE_P(Deals, WholeGames, ::testing::Range<std::uint64_t>(1, 41));

TEST_F(OldMaidTable, DuplicatesAndStrangersChangeNothing) {
  alice.open(2);
  alice.ctx.sp.old_maid_seat_or_turn = 1;
  bus.deliver();
  bob.open(2);
  sue.open(2);
  bus.deliver();
  bob.sit();  // seat 1: seat 0's computer arranges, then Bob picks from it
  bus.deliver();
  alice.start();
  bus.deliver();
  ASSERT_EQ(bob.tables.own_phase, TurnPhase::Pick);

  // A spectator's pick is not the turn player's.
  StatePacket forged = sue.ctx.sp;
  forged.param1 = 0;
  forged.type = MSG_OLD_MAID_PICK;
  bus.queue.emplace_back(sue.id(), forged);
  const StatePacket host_before = alice.ctx.sp;
  bus.deliver();
  EXPECT_EQ(std::memcmp(&host_before, &alice.ctx.sp, sizeof host_before), 0);

  // The host's turn message arrives twice: one pick only.
  StatePacket turn = alice.win.sent.back();
  ASSERT_EQ(turn.type, MSG_OLD_MAID_TURN);
  bob.pick(0);
  bus.queue.emplace_front(alice.id(), turn);
  bus.deliver_one();
  EXPECT_EQ(bob.tables.own_phase, TurnPhase::None) << "a repeated turn gives no second pick";
  bob.pick(0);
  bus.deliver();
  int moves = 0;
  for (const auto& p : alice.win.sent) moves += p.type == MSG_OLD_MAID_MOVE && p.param1 == 1;
  EXPECT_EQ(moves, 1);
  ASSERT_EQ(bob.tables.own_phase, TurnPhase::Arrange);

  // The end of the turn counts once, however often it comes.
  bob.end_turn();
  const StatePacket turn_end = bob.win.sent.back();
  ASSERT_EQ(turn_end.type, MSG_OLD_MAID_TURN_END);
  bob.end_turn();  // a double click
  bus.queue.emplace_back(bob.id(), turn_end);
  const std::size_t sent_before = alice.win.sent.size();
  bus.deliver_one();
  const std::size_t after_first = alice.win.sent.size();
  EXPECT_GT(after_first, sent_before);
  bus.deliver();
  // The computers' turns ran once; Bob picks again from seat 0.
  EXPECT_EQ(bob.ctx.sp.old_maid_seat_or_turn, 1);
  int turn_ends = 0;
  for (const auto& p : bob.win.sent) turn_ends += p.type == MSG_OLD_MAID_TURN_END;
  EXPECT_EQ(turn_ends, 1);
  EXPECT_TRUE(bob.same_cards(alice.ctx.sp));
  if (!alice.tables.game_over) EXPECT_EQ(bob.tables.own_phase, TurnPhase::Pick);
}

// The table host vanishes while the table waits: the seated human with the
// lowest id runs it from then on and says so (17, then the seat data); the
// old host's seat goes to the computer, and the table plays on.
TEST_F(OldMaidTable, ANewHostKeepsAWaitingTableOpen) {
  open_table();
  alice.sit();
  bus.deliver();
  sue.sit();  // seat 1
  bus.deliver();
  bob.sit();  // seat 2, yet the lower id
  bus.deliver();
  sue.win.sent.clear();
  bob.win.sent.clear();
  bus.vanish(alice);
  EXPECT_TRUE(sue.win.sent.empty()) << "Sue's id is not the lowest seated";
  EXPECT_EQ(bob.win.sent_types(), (std::vector<int>{MSG_OLD_MAID_TABLE, MSG_OLD_MAID_SEATS}));
  bus.deliver();
  EXPECT_TRUE(bob.tables.hosts_table);
  for (MaidClient* c : {&bob, &sue, &lou}) {
    EXPECT_EQ(c->tables.table_host(2), bob.id());
    EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 1);
  }
  for (MaidClient* c : {&bob, &sue}) {
    EXPECT_EQ(c->ctx.sp.screen, 8);
    EXPECT_EQ(seat_name(*c, 0), "COM");
    EXPECT_EQ(c->tables.holder(0), 0u);
    EXPECT_EQ(c->tables.holder(1), sue.id());
    EXPECT_EQ(c->tables.holder(2), bob.id());
  }
  // Newcomers hear of the new host, and the game starts under it.
  MaidClient& nick = bus.add(70, "Nick", 707);
  bob.tables.player_joined(nick.id());
  bus.deliver();
  EXPECT_EQ(nick.tables.table_host(2), bob.id());
  bob.start();
  ASSERT_TRUE(play_to_end(bus, bob, {&sue, &bob}));
  bus.deliver();
  EXPECT_TRUE(sue.same_cards(bob.ctx.sp));
  EXPECT_EQ(total_cards(bob.ctx.sp), 1);
}

// The next host may leave too before its word goes out: the one after it
// takes over, and with nobody seated left the table closes.
TEST_F(OldMaidTable, TheNextHostVanishingBeforeItSpeaks) {
  for (const bool sue_seated : {true, false}) {
    SCOPED_TRACE(sue_seated ? "Sue seated" : "Sue watching");
    MaidBus b;
    MaidClient& host = b.add(10, "Alice", 101);
    MaidClient& next = b.add(20, "Bob", 202);
    MaidClient& last = b.add(30, "Sue", 303);
    MaidClient& lobby = b.add(40, "Lou", 404);
    host.open(2);
    b.deliver();
    for (MaidClient* c : {&next, &last}) {
      c->open(2);
      b.deliver();
    }
    for (MaidClient* c : {&host, &next, &last}) {
      if (c == &last && !sue_seated) continue;
      c->sit();
      b.deliver();
    }
    b.vanish(host);
    EXPECT_TRUE(next.tables.hosts_table);
    b.vanish(next);  // with its claim
    b.deliver();
    if (sue_seated) {
      EXPECT_TRUE(last.tables.hosts_table);
      for (MaidClient* c : {&last, &lobby}) {
        EXPECT_EQ(c->tables.table_host(2), last.id());
        EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 1);
      }
    } else {
      EXPECT_EQ(last.ctx.sp.screen, 0);
      for (MaidClient* c : {&last, &lobby}) EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 0);
    }
  }
}

// With no human seated but the host, the table closes with it.
TEST_F(OldMaidTable, ATableWithNoHumanSeatedClosesWithItsHost) {
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "in play" : "waiting");
    MaidBus b;
    MaidClient& host = b.add(10, "Alice", 101);
    MaidClient& watcher = b.add(20, "Bob", 202);
    MaidClient& lobby = b.add(30, "Lou", 303);
    host.open(2);
    b.deliver();
    watcher.open(2);
    b.deliver();
    host.sit();
    b.deliver();
    if (playing) {
      host.start();
      b.deliver();
    }
    b.vanish(host);
    EXPECT_EQ(watcher.ctx.sp.screen, 0);
    EXPECT_EQ(watcher.tables.table(), 0);
    for (MaidClient* c : {&watcher, &lobby}) EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 0);
    EXPECT_TRUE(b.queue.empty()) << "nobody echoes the close";
  }
}

// The table host vanishes in play at every point of a game between it, Bob
// and Sue (and a computer): whatever of its last messages got through, Bob
// (the lowest id seated) plays the game on to its end from the hands he
// holds, with Sue and the watcher Lou seeing the same hands.
TEST(OldMaidTakeOver, TheHostVanishingAtAnyPointOfAGame) {
  int taken_in_play = 0;
  for (int cut = 0; cut < 200; cut += 7) {
    SCOPED_TRACE(cut);
    MaidBus bus;
    MaidClient& alice = bus.add(10, "Alice", 101 + cut);
    MaidClient& bob = bus.add(20, "Bob", 202);
    MaidClient& sue = bus.add(30, "Sue", 303);
    MaidClient& lou = bus.add(40, "Lou", 404);
    alice.open(2);
    bus.deliver();
    for (MaidClient* c : {&bob, &sue, &lou}) {
      c->open(2);
      bus.deliver();
    }
    for (MaidClient* c : {&alice, &bob, &sue}) {
      c->sit();
      bus.deliver();
    }
    alice.start();
    // The game runs until `cut` messages have been delivered...
    bool ended = false;
    for (int n = 0; n < cut && !ended; ++n) {
      if (bus.queue.empty()) {
        for (MaidClient* h : {&alice, &bob, &sue}) {
          if (h->tables.own_phase == TurnPhase::Pick) h->pick(0);
          else if (h->tables.own_phase == TurnPhase::Arrange) h->end_turn();
        }
        if (bus.queue.empty()) ended = true;
        continue;
      }
      bus.deliver_one();
    }
    if (alice.tables.game_over) continue;
    // ...then Alice is gone, with what she had not yet sent.
    const int bob_points = bob.ctx.sp.points, sue_points = sue.ctx.sp.points;
    const bool sue_out = sue.hand(2).empty() && sue.ctx.sp.old_maid_dealt == 1;
    // The next host is the lower id of those still holding cards.
    const bool dealt = bob.ctx.sp.old_maid_dealt == 1;
    MaidClient* next = !dealt || !bob.hand(1).empty() ? &bob : !sue.hand(2).empty() ? &sue : nullptr;
    bus.vanish(alice);
    bus.deliver();
    if (!next) {
      for (MaidClient* c : {&bob, &sue, &lou}) EXPECT_EQ(c->ctx.sp.screen, 0);
      continue;
    }
    ASSERT_TRUE(next->tables.hosts_table);
    MaidClient& other = next == &bob ? sue : bob;
    EXPECT_FALSE(other.tables.hosts_table);
    EXPECT_EQ(seat_name(bob, 0), "COM");
    for (MaidClient* c : {&bob, &sue, &lou}) EXPECT_EQ(c->tables.table_host(2), next->id());
    if (!dealt) next->start();
    else ++taken_in_play;
    ASSERT_TRUE(play_to_end(bus, *next, {&bob, &sue}));
    bus.deliver();
    for (MaidClient* c : {&bob, &sue, &lou}) {
      EXPECT_TRUE(c->tables.game_over);
      EXPECT_TRUE(c->same_cards(next->ctx.sp));
    }
    EXPECT_EQ(total_cards(next->ctx.sp), 1);
    // No fee comes back; going out pays 4 once.
    for (auto [c, before] : {std::pair{&bob, bob_points}, std::pair{&sue, sue_points}})
      EXPECT_TRUE(c->ctx.sp.points == before || c->ctx.sp.points == before + kGoingOutPrize);
    if (sue_out) EXPECT_EQ(sue.ctx.sp.points, sue_points);
  }
  EXPECT_GT(taken_in_play, 5) << "the cuts fall inside the game";
}

// A seated player vanishes in play, on its turn (to pick or to arrange) or
// off it: the computer takes its seat with its hand, the host tells the
// table, and the game goes on to its end.
TEST_F(OldMaidTable, TheComputerTakesAVanishedPlayersSeat) {
  struct Case {
    const char* what;
    TurnPhase bob_phase;  // what Bob is asked to do when he goes; None: it is Sue's turn
  } cases[] = {{"arranging", TurnPhase::Arrange}, {"picking", TurnPhase::Pick}, {"off his turn", TurnPhase::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MaidBus b;
    MaidClient& host = b.add(10, "Alice", 101);
    MaidClient& bob = b.add(20, "Bob", 202);
    MaidClient& sue = b.add(30, "Sue", 303);
    host.open(2);
    b.deliver();
    bob.open(2);
    b.deliver();
    sue.open(2);
    b.deliver();
    bob.sit();  // seat 0: arranges first
    b.deliver();
    sue.sit();  // seat 1: draws from Bob
    b.deliver();
    host.start();
    b.deliver();
    // Play until the moment of the case.
    bool reached = false;
    for (int round = 0; round < 2000 && !reached && !host.tables.game_over; ++round) {
      b.deliver();
      reached = c.bob_phase != TurnPhase::None ? bob.tables.own_phase == c.bob_phase : sue.tables.own_phase != TurnPhase::None;
      if (reached) break;
      for (MaidClient* h : {&bob, &sue}) {
        if (h->tables.own_phase == TurnPhase::Pick) h->pick(0);
        else if (h->tables.own_phase == TurnPhase::Arrange) h->end_turn();
      }
    }
    ASSERT_TRUE(reached);
    const int sue_points = sue.ctx.sp.points;
    b.vanish(bob);
    b.deliver();
    EXPECT_TRUE(host.tables.hosts_table);
    EXPECT_EQ(host.tables.holder(0), 0u);
    for (MaidClient* x : {&host, &sue}) {
      EXPECT_EQ(x->ctx.sp.screen, 8);
      EXPECT_EQ(seat_name(*x, 0), "COM");
      EXPECT_EQ(x->ctx.sp.old_maid_table_state[1], 1);
    }
    ASSERT_TRUE(play_to_end(b, host, {&sue}));
    b.deliver();
    EXPECT_TRUE(sue.same_cards(host.ctx.sp));
    EXPECT_EQ(total_cards(host.ctx.sp), 1);
    EXPECT_TRUE(sue.ctx.sp.points == sue_points || sue.ctx.sp.points == sue_points + kGoingOutPrize);
  }
}

// While the host is gone, only the next host's claim counts; a claim from a
// lower id while a game is under way changes nothing either.
TEST_F(OldMaidTable, OnlyTheNextTableHostsClaimCounts) {
  open_table();
  lou.open(2);
  bus.deliver();
  bob.sit();
  bus.deliver();
  sue.sit();
  bus.deliver();
  alice.start();
  bus.deliver();
  bus.vanish(alice);
  ASSERT_TRUE(bob.tables.hosts_table);
  const auto claims = bus.queue;
  bus.queue.clear();

  StatePacket forged = sue.ctx.sp;
  forged.type = MSG_OLD_MAID_TABLE;
  forged.param1 = 1;
  forged.old_maid_table_state[1] = 1;
  for (const int in_use : {0, 1})  // a fresh opening, or a table in use
    for (std::uint32_t sender : {sue.id(), lou.id()}) {
      SCOPED_TRACE(::testing::Message() << sender << (in_use ? " in use" : " fresh"));
      MaidClient& to = sender == lou.id() ? sue : lou;
      forged.param2 = in_use;
      const StatePacket sp = to.ctx.sp;
      const testing::LocalState local = to.local();
      to.receiver.handle(sender, forged.bytes());
      EXPECT_EQ(std::memcmp(&sp, &to.ctx.sp, sizeof sp), 0);
      EXPECT_TRUE(to.local() == local);
      EXPECT_EQ(to.tables.table_host(2), 0u);
    }
  bus.queue = claims;
  bus.deliver();
  for (MaidClient* c : {&sue, &lou}) EXPECT_EQ(c->tables.table_host(2), bob.id());

  // A lower id than Bob's, from the lobby, while the game runs.
  MaidClient& low = bus.add(5, "Low", 505);
  const testing::LocalState sue_before = sue.local();
  StatePacket claim = low.ctx.sp;
  claim.type = MSG_OLD_MAID_TABLE;
  claim.param1 = 1;
  claim.old_maid_table_state[1] = 1;
  for (const int in_use : {0, 1}) {
    claim.param2 = in_use;
    for (MaidClient* c : {&bob, &sue}) c->receiver.handle(low.id(), claim.bytes());
    EXPECT_TRUE(bob.tables.hosts_table);
    EXPECT_TRUE(sue.local() == sue_before);
    EXPECT_EQ(sue.tables.table_host(2), bob.id());
  }
}

// A lobby client opens the table at the moment the vanished host's successor
// claims it: it took the table for closed. Whatever the order of the two
// messages and whichever id is lower, everybody ends with the successor as
// the table's host, the opener watches its game, the claim that loses
// changes nothing at the successor's table, and the game goes on.
TEST(OldMaidTakeOver, AnOpeningCrossingTheSuccessorsClaim) {
  struct Case {
    const char* what;
    std::uint32_t opener;  // Bob, the successor, is 20
    bool playing;
    bool opening_first;    // the order the others get the two messages in
  };
  const Case cases[] = {
      {"lower opener, waiting, claim first", 5, false, false},
      {"lower opener, waiting, opening first", 5, false, true},
      {"lower opener, in play, claim first", 5, true, false},
      {"lower opener, in play, opening first", 5, true, true},
      {"higher opener, in play, opening first", 25, true, true},
      {"higher opener, waiting, claim first", 25, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaidBus b;
    MaidClient& alice = b.add(10, "Alice", 101);
    MaidClient& bob = b.add(20, "Bob", 202);
    MaidClient& sue = b.add(30, "Sue", 303);
    MaidClient& lou = b.add(40, "Lou", 404);  // in the lobby throughout
    MaidClient& opener = b.add(c.opener, "Opal", 505);
    alice.open(2);
    b.deliver();
    bob.open(2);
    b.deliver();
    sue.open(2);
    b.deliver();
    bob.sit();
    b.deliver();
    sue.sit();
    b.deliver();
    if (c.playing) {
      alice.start();
      b.deliver();
    }
    b.vanish(alice);
    ASSERT_TRUE(bob.tables.hosts_table);
    const std::size_t claims = b.queue.size();
    opener.open(2);
    ASSERT_TRUE(opener.tables.hosts_table) << "the opener saw the table closed";
    if (c.opening_first)
      std::rotate(b.queue.begin(), b.queue.begin() + static_cast<std::ptrdiff_t>(claims), b.queue.end());
    // At the successor's table the opening is refused without a trace.
    std::map<std::uint32_t, std::pair<StatePacket, testing::LocalState>> before;
    const auto opening_to_table = [&](MaidClient& to, std::uint32_t from, const StatePacket& p) {
      return (&to == &bob || &to == &sue) && from == opener.id() && p.type == MSG_OLD_MAID_TABLE;
    };
    b.before_delivery = [&](MaidClient& to, std::uint32_t from, const StatePacket& p) {
      if (opening_to_table(to, from, p)) before[to.id()] = {to.ctx.sp, to.local()};
    };
    b.after_delivery = [&](MaidClient& to, std::uint32_t from, const StatePacket& p) {
      if (!opening_to_table(to, from, p)) return;
      const auto& [record, local] = before.at(to.id());
      EXPECT_EQ(std::memcmp(&record, &to.ctx.sp, sizeof record), 0) << "record of " << to.id();
      EXPECT_TRUE(local == to.local()) << "local state of " << to.id();
    };
    b.deliver();
    EXPECT_EQ(before.size(), 2u) << "Bob and Sue both got the opening";
    b.before_delivery = nullptr;
    b.after_delivery = nullptr;
    EXPECT_TRUE(bob.tables.hosts_table);
    EXPECT_FALSE(opener.tables.hosts_table);
    for (MaidClient* x : {&bob, &sue, &lou, &opener}) {
      EXPECT_EQ(x->tables.table_host(2), bob.id()) << "client " << x->id();
      EXPECT_EQ(x->ctx.sp.old_maid_table_state[1], 1) << "client " << x->id();
    }
    EXPECT_EQ(opener.ctx.sp.screen, 8);
    EXPECT_TRUE(opener.tables.knows_seats) << "the opener asked the successor for the seats";
    EXPECT_EQ(opener.tables.holder(0), bob.id());
    EXPECT_EQ(opener.tables.holder(1), sue.id());
    EXPECT_EQ(opener.ctx.sp.points, 0) << "no fee for a seat never taken";
    if (!c.playing) bob.start();
    ASSERT_TRUE(play_to_end(b, bob, {&bob, &sue}));
    b.deliver();
    for (MaidClient* x : {&sue, &opener}) EXPECT_TRUE(x->same_cards(bob.ctx.sp)) << "client " << x->id();
    EXPECT_TRUE(opener.tables.game_over);
  }
}

// Outside a host's succession a claim that says its table is in use has no
// more weight than any other: a fresh table's host keeps it everywhere.
TEST_F(OldMaidTable, AClaimOfATableInUseWithoutASuccessionChangesNothing) {
  alice.open(3);
  bus.deliver();
  StatePacket claim = sue.ctx.sp;
  claim.type = MSG_OLD_MAID_TABLE;
  claim.param1 = 2;
  claim.old_maid_table_state[2] = 1;
  claim.param2 = 1;
  for (MaidClient* to : {&alice, &bob, &lou}) {
    SCOPED_TRACE(to->id());
    const StatePacket sp = to->ctx.sp;
    const testing::LocalState local = to->local();
    to->receiver.handle(sue.id(), claim.bytes());
    EXPECT_EQ(std::memcmp(&sp, &to->ctx.sp, sizeof sp), 0);
    EXPECT_TRUE(to->local() == local);
    EXPECT_EQ(to->tables.table_host(3), alice.id());
  }
  EXPECT_TRUE(bus.queue.empty());
}

TEST_F(OldMaidTable, ASpectatorVanishingChangesNothing) {
  open_table();
  bob.sit();
  bus.deliver();
  bus.vanish(sue);
  bus.deliver();
  EXPECT_EQ(alice.ctx.sp.screen, 8);
  EXPECT_EQ(bob.ctx.sp.screen, 8);
}

TEST_F(OldMaidTable, ClosingTheWindowLeavesTheTableForEverybody) {
  open_table();
  bob.sit();
  bus.deliver();
  sue.tables.leave_on_close();  // a spectator: nothing to do
  EXPECT_EQ(sue.win.sent_types(), std::vector<int>{MSG_OLD_MAID_ASK});
  bob.tables.leave_on_close();
  bus.deliver();
  for (MaidClient* c : {&alice, &bob, &sue}) EXPECT_EQ(c->ctx.sp.screen, 0);
  for (MaidClient* c : {&alice, &bob, &sue, &lou}) EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 0);
  // The table opens afresh for the next one.
  sue.open(2);
  EXPECT_TRUE(sue.tables.hosts_table);
}

TEST_F(OldMaidTable, ACloseReceivedIsNotEchoed) {
  open_table();
  bob.sit();
  bus.deliver();
  const std::size_t bob_sent = bob.win.sent.size();
  alice.tables.leave_on_close();
  bus.deliver();
  EXPECT_EQ(bob.ctx.sp.screen, 0);
  EXPECT_EQ(bob.win.sent.size(), bob_sent) << "the seated player leaves without a word";
  // So a table opened again at once stays open.
  lou.open(2);
  bus.deliver();
  for (MaidClient* c : {&alice, &bob, &sue}) EXPECT_EQ(c->ctx.sp.old_maid_table_state[1], 1);
  EXPECT_TRUE(lou.tables.hosts_table);
}

TEST_F(OldMaidTable, ANewcomerLearnsTheTableHost) {
  open_table();
  MaidClient& nick = bus.add(70, "Nick", 707);
  alice.tables.player_joined(nick.id());
  bus.deliver();
  EXPECT_EQ(nick.tables.table_host(2), alice.id());
  bus.vanish(alice);
  EXPECT_EQ(nick.ctx.sp.old_maid_table_state[1], 0);
}

}  // namespace
}  // namespace tarvik
