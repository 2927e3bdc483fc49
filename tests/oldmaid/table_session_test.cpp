// SPDX-License-Identifier: GPL-3.0-or-later
// Old Maid between clients that each run the program's core on their own
// real session over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "oldmaid/old_maid_tables.h"
#include "support/loopback_lounge.h"

namespace tarvik {
namespace {

using testing::LoungeClient;
using namespace std::chrono_literals;

// A player of the lounge, seen through its Old Maid tables and mouse.
struct Player {
  // Only a reference to the client is kept, so the LoungeClient must outlive this Player; tables
  // is bound through c at construction and depends on the same client.
  explicit Player(LoungeClient& client) : c(client) {}

  // Table numbers are 1-based here, as the fixture's old_maid_table_state[t - 1] shows. The row is
  // written into the context before the open call, so that call finds table t already selected.
  void open(int t) {
    c.ctx.selected_row = t;
    c.games.lobby().handovers().open_old_maid_table();
  }
  // A click, and the frames it starts, as the window runs them.
  void click(int x, int y) {
    // The pointer is moved to the spot before the button is released there; run_frames then plays
    // out, on the context's timeline, the frames the release started.
    c.games.screens().pointer_moved(x, y);
    c.games.screens().button_released(MouseButton::Left, x, y);
    c.win.run_frames(c.ctx.timeline);
  }
  // Sit and start are fixed screen spots at x 300, y 48 and y 112; a change to the table screen's
  // layout breaks every test that seats or starts.
  void sit() { click(300, 48); }
  void start() { click(300, 112); }
  // What a human does when the table asks: the first card, then the end of the turn.
  void play() {
    // Pick rows are 70 pixels apart, offset 40, chosen by the target seat: target 1 clicks y 110.
    // Arrange clicks the own row, offset 8: seat 2 gives y 148. The second check reads own_phase
    // again after the first click's frames have run, so one call may pick and then end the turn.
    if (tables.own_phase == TurnPhase::Pick) click(32, 70 * c.ctx.sp.old_maid_target + 40);
    if (tables.own_phase == TurnPhase::Arrange) click(320, 70 * c.ctx.sp.old_maid_seat_or_turn + 8);
  }
  // The raw bytes of the whole card array are compared, so two clients only match when every hand
  // holds the same cards in the same slots.
  bool same_cards(const Player& o) const {
    return std::memcmp(c.ctx.sp.old_maid_cards, o.c.ctx.sp.old_maid_cards, sizeof c.ctx.sp.old_maid_cards) == 0;
  }
  std::uint32_t id() const { return c.ctx.own_dpid; }
  // A record as this client would send it, of another type.
  void send_as(int type, void (*spoil)(StatePacket&) = nullptr) {
    StatePacket p = c.ctx.sp;
    p.type = type;
    if (spoil) spoil(p);
    c.lounge.send(p);
  }

  LoungeClient& c;
  // Initialised from c, which is declared just above it; members are initialised in declaration
  // order, so moving this line above c would read an unbound reference.
  OldMaidTables& tables = c.games.old_maid();
};

class OldMaidOnSessions : public testing::LoopbackLounge {
 protected:
  // Each Player lives in its own unique_ptr, so the returned reference and the alice, bob and sue
  // pointers stay valid when the vector grows.
  Player& player(LoungeClient& c) {
    players.push_back(std::make_unique<Player>(c));
    return *players.back();
  }
  // Alice hosts the session; Bob and Sue join it; all know each other.
  void three() {
    alice = &player(host(u8"Alice"));
    bob = &player(join(u8"Bob", loopback()));
    sue = &player(join(u8"Sue", loopback()));
    // ASSERT_TRUE inside a void helper returns only from the helper; a test that calls three()
    // goes on after a failed setup, with gtest already marking it failed.
    ASSERT_TRUE(settle([&] {
      for (auto& p : players)
        if (p->c.ctx.player_count != 3) return false;
      return true;
    }));
  }
  // Alice opens table t and the others enter it.
  void open_table(int t) {
    alice->open(t);
    // The others open only once the table shows as 1 in their own state, and knows_seats tells
    // that they have received the seat list.
    ASSERT_TRUE(settle([&] { return bob->c.ctx.sp.old_maid_table_state[t - 1] == 1 && sue->c.ctx.sp.old_maid_table_state[t - 1] == 1; }));
    bob->open(t);
    sue->open(t);
    ASSERT_TRUE(settle([&] { return bob->tables.knows_seats && sue->tables.knows_seats; }));
  }
  // Pumps while the humans play, until the host's game is over.
  bool play_out(std::vector<Player*> humans) {
    // Only the host's game_over ends the wait, so the others may still lag behind; the tests
    // settle again for their game_over. The 30000ms bound covers a whole game.
    return settle(
        [&] {
          for (Player* h : humans) h->play();
          return alice->tables.game_over;
        },
        30000ms);
  }
  std::vector<std::unique_ptr<Player>> players;
  Player* alice = nullptr;
  Player* bob = nullptr;
  Player* sue = nullptr;
};

TEST_F(OldMaidOnSessions, AHostAloneAndTheComputersPlayWhileOthersWatch) {
  three();
  open_table(1);
  alice->start();
  // No settle is needed for the host: the computers play the whole game within the frames that
  // start's click runs.
  EXPECT_TRUE(alice->tables.game_over);
  ASSERT_TRUE(settle([&] { return bob->tables.game_over && sue->tables.game_over; }));
  for (Player* p : {bob, sue}) {
    EXPECT_TRUE(p->same_cards(*alice));
    EXPECT_EQ(p->c.ctx.sp.old_maid_seat_or_turn, alice->c.ctx.sp.old_maid_seat_or_turn);
  }
  // At the end a single card is left across all hands.
  EXPECT_EQ(total_cards(alice->c.ctx.sp), 1);
}

TEST_F(OldMaidOnSessions, OneHumanAtSeatTwoPlaysToTheEnd) {
  three();
  alice->open(1);
  alice->c.ctx.sp.old_maid_seat_or_turn = 2;  // the first two seats stay with the computer
  // Bob only sees the table after the host's seat_or_turn has been set, so his sit lands on seat
  // 2, which the next wait checks.
  ASSERT_TRUE(settle([&] { return bob->c.ctx.sp.old_maid_table_state[0] == 1; }));
  bob->open(1);
  ASSERT_TRUE(settle([&] { return bob->tables.knows_seats; }));
  bob->sit();
  ASSERT_TRUE(settle([&] { return alice->tables.holder(2) == bob->id(); }));
  alice->start();
  ASSERT_TRUE(settle([&] { return bob->tables.own_phase == TurnPhase::Pick; }));
  EXPECT_EQ(bob->c.ctx.sp.old_maid_target, 1) << "seat 2 draws from seat 1";
  EXPECT_TRUE(bob->same_cards(*alice));
  ASSERT_TRUE(play_out({bob}));
  ASSERT_TRUE(settle([&] { return bob->tables.game_over && bob->same_cards(*alice); }));
  // After the game, seat_or_turn is read as the losing seat: 2 is Bob's seat, so he ends at -2;
  // otherwise he ends at 2.
  const bool lost = bob->c.ctx.sp.old_maid_seat_or_turn == 2;
  EXPECT_EQ(bob->c.ctx.sp.points, lost ? -2 : 2);
}

TEST_F(OldMaidOnSessions, TwoHumansTwoComputersAndAWatcherSeeTheSameHands) {
  three();
  open_table(3);
  alice->sit();
  // Bob sits only after he sees seat_or_turn become 1, so the two claims do not race; afterwards
  // both Alice and Sue must show 2.
  ASSERT_TRUE(settle([&] { return bob->c.ctx.sp.old_maid_seat_or_turn == 1; }));
  bob->sit();
  ASSERT_TRUE(settle([&] { return alice->c.ctx.sp.old_maid_seat_or_turn == 2 && sue->c.ctx.sp.old_maid_seat_or_turn == 2; }));
  alice->start();
  int compared = 0;
  ASSERT_TRUE(settle(
      [&] {
        // Whenever Bob is asked to act, every client holds the host's hands.
        if (bob->tables.own_phase != TurnPhase::None) {
          // In-flight packets get 50ms to land before the hands are compared, since Bob may be
          // asked to act before the latest hands reach Sue.
          quiet(50ms);
          EXPECT_TRUE(bob->same_cards(*alice));
          EXPECT_TRUE(sue->same_cards(*alice));
          ++compared;
        }
        alice->play();
        bob->play();
        return alice->tables.game_over;
      },
      30000ms));
  ASSERT_TRUE(settle([&] { return bob->tables.game_over && sue->tables.game_over; }));
  // compared counts the checks made, so a game in which Bob was never asked to act cannot pass
  // quietly.
  EXPECT_GT(compared, 0);
  EXPECT_TRUE(bob->same_cards(*alice));
  EXPECT_TRUE(sue->same_cards(*alice));
}

TEST_F(OldMaidOnSessions, DuplicatesAndAStrangersPickChangeNothing) {
  three();
  alice->open(2);
  alice->c.ctx.sp.old_maid_seat_or_turn = 1;
  ASSERT_TRUE(settle([&] { return bob->c.ctx.sp.old_maid_table_state[1] == 1; }));
  bob->open(2);
  sue->open(2);
  ASSERT_TRUE(settle([&] { return bob->tables.knows_seats && sue->tables.knows_seats; }));
  bob->sit();
  ASSERT_TRUE(settle([&] { return alice->tables.holder(1) == bob->id(); }));
  alice->start();
  ASSERT_TRUE(settle([&] { return bob->tables.own_phase == TurnPhase::Pick; }));

  // A spectator's pick, and the host's turn message once more.
  const StatePacket host_before = alice->c.ctx.sp;
  // Sue sits at no seat; her pick with param1 0 must leave the host's whole record unchanged, byte
  // for byte.
  sue->send_as(MSG_OLD_MAID_PICK, [](StatePacket& p) { p.param1 = 0; });
  quiet();
  EXPECT_EQ(std::memcmp(&host_before, &alice->c.ctx.sp, sizeof host_before), 0);

  bob->play();  // the pick
  // The host's own latest record is sent again as a turn message for seat 1; Bob must stay in
  // Arrange and the host must not draw for him a second time.
  StatePacket repeat = alice->c.ctx.sp;
  repeat.type = MSG_OLD_MAID_TURN;
  repeat.param1 = 1;
  alice->c.lounge.send(repeat);
  ASSERT_TRUE(settle([&] { return bob->tables.own_phase == TurnPhase::Arrange; }));
  quiet();
  EXPECT_EQ(bob->tables.own_phase, TurnPhase::Arrange);
  int moves = 0;
  // Counts the host window's sent MOVE packets for seat 1; each bool adds 0 or 1.
  for (const auto& p : alice->c.win.sent) moves += p.type == MSG_OLD_MAID_MOVE && p.param1 == 1;
  EXPECT_EQ(moves, 1) << "one draw for Bob";

  // The end of his turn, sent twice: the computers play once, then Bob again.
  bob->play();
  // play() has already ended the turn once; this second TURN_END must not move the turn on a
  // second time.
  bob->send_as(MSG_OLD_MAID_TURN_END);
  ASSERT_TRUE(settle([&] { return bob->tables.own_phase == TurnPhase::Pick || alice->tables.game_over; }));
  quiet();
  EXPECT_TRUE(bob->same_cards(*alice));
  int turns_of_bob = 0;
  for (const auto& p : alice->c.win.sent) turns_of_bob += p.type == MSG_OLD_MAID_MOVE && p.param1 == 1;
  EXPECT_EQ(turns_of_bob, 1) << "the second end of turn skipped nobody";
  // When the game goes on, the turn must have come back round to Bob's seat 1.
  if (!alice->tables.game_over) EXPECT_EQ(alice->c.ctx.sp.old_maid_seat_or_turn, 1);
}

TEST_F(OldMaidOnSessions, TwoJoinsAtOnceSettle) {
  three();
  Player& dan = player(join(u8"Dan", loopback()));
  ASSERT_TRUE(settle([&] { return alice->c.ctx.player_count == 4 && dan.c.ctx.player_count == 4; }));
  open_table(4);
  dan.open(4);
  ASSERT_TRUE(settle([&] { return dan.tables.knows_seats; }));
  // The three sits go out with no waiting between them, so the host must hand out three distinct
  // seats: the set size below checks that.
  bob->sit();
  sue->sit();
  dan.sit();
  ASSERT_TRUE(settle([&] { return alice->c.ctx.sp.old_maid_seat_or_turn == 3; }));
  quiet();
  std::set<int> seats;
  for (Player* p : {bob, sue, &dan}) {
    seats.insert(p->tables.own_seat);
    EXPECT_EQ(alice->tables.holder(p->tables.own_seat), p->id());
    for (int s = 0; s < 4; ++s) EXPECT_EQ(p->c.ctx.sp.old_maid_seat_name_text(s), alice->c.ctx.sp.old_maid_seat_name_text(s));
    // Each seated player has paid the fee, leaving -2 points.
    EXPECT_EQ(p->c.ctx.sp.points, -2);
  }
  EXPECT_EQ(seats.size(), 3u);
}

TEST_F(OldMaidOnSessions, AJoinToAStartedTableIsRefunded) {
  three();
  open_table(2);
  bob->sit();
  ASSERT_TRUE(settle([&] { return alice->tables.holder(0) == bob->id(); }));
  alice->start();
  // Sue's claim reaches the host after start; she must end unseated with her points back at 0,
  // while Bob's fee stays taken.
  sue->sit();  // before the deal has reached her
  ASSERT_TRUE(settle([&] { return sue->c.ctx.sp.old_maid_dealt == 1; }));
  ASSERT_TRUE(settle([&] { return !sue->tables.seated; }));
  EXPECT_EQ(sue->c.ctx.sp.points, 0);
  EXPECT_EQ(bob->c.ctx.sp.points, -2);
}

TEST_F(OldMaidOnSessions, TwoOpenersEndWithOneHost) {
  three();
  alice->open(5);
  bob->open(5);
  // Both clients open table 5 at once; different hosts_table values mean exactly one of them hosts
  // it.
  ASSERT_TRUE(settle([&] { return alice->tables.hosts_table != bob->tables.hosts_table && bob->tables.knows_seats &&
                                  alice->tables.knows_seats; }));
  quiet();
  Player* kept = alice->tables.hosts_table ? alice : bob;
  Player* other = kept == alice ? bob : alice;
  EXPECT_LT(kept->id(), other->id()) << "the lower id keeps the table";
  // The client that gave up the table is left on screen 11.
  EXPECT_EQ(other->c.ctx.sp.screen, 11);
  EXPECT_EQ(sue->tables.table_host(5), kept->id());
  EXPECT_EQ(other->tables.table_host(5), kept->id());
}

// Bob, not the session's host, runs table 2 and vanishes: with Alice seated
// she runs the table on (waiting, or in play to the end); with nobody seated
// it closes everywhere.
TEST_F(OldMaidOnSessions, AVanishedTableHostIsReplacedByTheSeatedHuman) {
  enum class When { NobodySeated, Waiting, InPlay };
  for (const When when : {When::NobodySeated, When::Waiting, When::InPlay}) {
    SCOPED_TRACE(static_cast<int>(when));
    // Each case starts from scratch: the old clients and players are dropped and a fresh port is
    // used, so nothing from the previous case carries over.
    clients.clear();
    players.clear();
    port = testing::free_port();
    three();
    Player& dan = player(join(u8"Dan", loopback()));
    ASSERT_TRUE(settle([&] { return dan.c.ctx.player_count == 4 && alice->c.ctx.player_count == 4; }));
    // Bob, not the session host Alice, opens the table, so its host differs from the session's.
    bob->open(2);
    ASSERT_TRUE(settle([&] { return alice->c.ctx.sp.old_maid_table_state[1] == 1 && sue->c.ctx.sp.old_maid_table_state[1] == 1; }));
    alice->open(2);
    sue->open(2);
    ASSERT_TRUE(settle([&] { return alice->tables.knows_seats && sue->tables.knows_seats; }));
    if (when != When::NobodySeated) {
      alice->sit();
      ASSERT_TRUE(settle([&] { return bob->tables.holder(0) == alice->id() && sue->tables.holder(0) == alice->id(); }));
    }
    if (when == When::InPlay) {
      bob->start();
      ASSERT_TRUE(settle([&] { return alice->c.ctx.sp.old_maid_dealt == 1 && sue->c.ctx.sp.old_maid_dealt == 1; }));
    }
    // Closing Bob's connection is how his program going away is played out.
    bob->c.lounge.close();
    if (when == When::NobodySeated) {
      ASSERT_TRUE(settle([&] {
        // With nobody seated, the table closes: Alice and Sue return to screen 0, and Dan, who
        // never entered, sees the table's state drop to 0.
        return alice->c.ctx.sp.screen == 0 && sue->c.ctx.sp.screen == 0 && dan.c.ctx.sp.old_maid_table_state[1] == 0;
      }));
      continue;
    }
    ASSERT_TRUE(settle([&] {
      return alice->tables.hosts_table && sue->tables.table_host(2) == alice->id() && dan.tables.table_host(2) == alice->id();
    }));
    EXPECT_EQ(sue->c.ctx.sp.screen, 8);
    EXPECT_EQ(dan.c.ctx.sp.old_maid_table_state[1], 1);
    if (when == When::Waiting) alice->start();
    ASSERT_TRUE(play_out({alice}));
    ASSERT_TRUE(settle([&] { return sue->tables.game_over && sue->same_cards(*alice); }));
    EXPECT_EQ(total_cards(alice->c.ctx.sp), 1);
    // Alice holds seat 0, so a final seat_or_turn of 0 means she lost.
    const bool lost = alice->c.ctx.sp.old_maid_seat_or_turn == 0;
    EXPECT_EQ(alice->c.ctx.sp.points, lost ? -2 : 2);
  }
}

TEST_F(OldMaidOnSessions, ANewcomerLearnsTheTableHostAndSeesItGo) {
  three();
  open_table(1);
  Player& nick = player(join(u8"Nick", loopback()));
  // Nick joins after the table opened and learns its host from the session alone, before he opens
  // the table himself.
  ASSERT_TRUE(settle([&] { return nick.tables.table_host(1) == alice->id(); }));
  EXPECT_EQ(nick.c.ctx.sp.old_maid_table_state[0], 1);
  nick.open(1);
  ASSERT_TRUE(settle([&] { return nick.tables.knows_seats; }));
  EXPECT_FALSE(nick.tables.hosts_table);
}

// A seated player's program goes while the game runs: the computer plays
// its hand and the others play on to the end; its fee is not given back.
TEST_F(OldMaidOnSessions, TheComputerPlaysAVanishedPlayersHand) {
  three();
  open_table(2);
  bob->sit();
  ASSERT_TRUE(settle([&] { return alice->tables.holder(0) == bob->id(); }));
  sue->sit();
  ASSERT_TRUE(settle([&] { return alice->tables.holder(1) == sue->id(); }));
  alice->start();
  ASSERT_TRUE(settle([&] { return bob->c.ctx.sp.old_maid_dealt == 1 && sue->c.ctx.sp.old_maid_dealt == 1; }));
  bob->c.lounge.close();
  // The vanished player's seat is named COM and its holder drops to 0, so the computer plays his
  // hand from here on.
  ASSERT_TRUE(settle([&] { return sue->c.ctx.sp.old_maid_seat_name_text(0) == "COM" && alice->tables.holder(0) == 0; }));
  EXPECT_EQ(sue->c.ctx.sp.screen, 8);
  EXPECT_TRUE(alice->tables.hosts_table);
  ASSERT_TRUE(play_out({sue}));
  ASSERT_TRUE(settle([&] { return sue->tables.game_over && sue->same_cards(*alice); }));
  EXPECT_EQ(total_cards(alice->c.ctx.sp), 1);
  // The table stays open after the game ends.
  EXPECT_EQ(alice->c.ctx.sp.old_maid_table_state[1], 1);
}

}  // namespace
}  // namespace tarvik
