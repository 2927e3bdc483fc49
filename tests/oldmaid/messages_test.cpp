// SPDX-License-Identifier: GPL-3.0-or-later
// What one card's transfer does on a client, and the received messages that
// must change nothing: each rejected one leaves the whole record and the
// table's local state as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <cctype>
#include <initializer_list>
#include <string>

#include "oldmaid/old_maid_bus.h"

namespace tarvik {
namespace {

using testing::MaidBus;
using testing::MaidClient;

// Alice (10) hosts table 2 and holds seat 0, Bob (20) holds seat 1, Sue (30)
// watches; seats 2 and 3 are the computer's. The game has started.
struct Started : ::testing::Test {
  // Members are built in declaration order, so the bus exists before the three add calls below
  // bind references into it. The clients live behind unique_ptr, so the references stay valid as
  // the vector grows.
  MaidBus bus;
  // Each add also enters the new client into the player table of every client already on the bus,
  // and enters those clients into the new one's table. The last argument seeds that client's
  // Random.
  MaidClient& alice = bus.add(10, "Alice", 11);
  MaidClient& bob = bus.add(20, "Bob", 22);
  MaidClient& sue = bus.add(30, "Sue", 33);

  // A deliver follows each step so that the next action sees the last broadcast. Alice opens alone
  // first; Bob and Sue then open together, before anyone sits.
  void SetUp() override {
    alice.open(2);
    bus.deliver();
    bob.open(2);
    sue.open(2);
    bus.deliver();
    alice.sit();
    bus.deliver();
    bob.sit();
    bus.deliver();
    alice.start();
    bus.deliver();
  }
  // The same hands on every client, slot by slot.
  void set_hands(std::initializer_list<std::initializer_list<int>> hands) {
    // Writes each client's record directly, with no message, so every client holds the same hands.
    // Slots past a hand's list become kNoCard, so earlier cards do not linger. For example, {8,
    // kJoker} fills slots 0 and 1 of its seat and clears the rest.
    for (auto& c : bus.clients) {
      int s = 0;
      for (auto h : hands) {
        int j = 0;
        // old_maid_card takes the slot first and the seat second.
        for (int card : h) c->ctx.sp.old_maid_card(j++, s) = card;
        for (; j < kOldMaidSlots; ++j) c->ctx.sp.old_maid_card(j, s) = kNoCard;
        ++s;
      }
    }
  }
};

TEST_F(Started, AFlightIsNinetyNineFramesWithInputHeldOff) {
  set_hands({{1, 2}, {3, 4, 5}, {6, 7}, {8, kJoker}});
  // Bob is told to pick (as if it were his turn) while a card flies between
  // two other hands; his click during the flight must not count.
  bob.tables.own_phase = TurnPhase::Pick;
  bob.ctx.sp.old_maid_target = 0;
  bob.win.during_events = [&] { bob.click(32, 40); };
  // A snapshot taken before the flight, compared byte by byte at the end.
  const StatePacket before = bob.ctx.sp;
  const int redraws = bob.win.redraws;
  // move_card(drawer, slot, source): seat 3 draws slot 0 (card 6) from seat 2. Bob at seat 1 is
  // neither of them.
  alice.tables.move_card(3, 0, 2);
  alice.frames();
  bus.deliver();
  EXPECT_EQ(bob.win.processed, kFlightFrames);
  EXPECT_GE(bob.win.redraws - redraws, kFlightFrames);
  // input_seen gets one entry per pass of the event loop. Every entry is false, so the click in
  // during_events always met input held off.
  EXPECT_EQ(bob.win.input_seen, std::vector<bool>(kFlightFrames, false));
  EXPECT_TRUE(bob.ctx.input_ready) << "input comes back after the flight";
  // The log still holds only the two types from SetUp, so the click during the flight sent
  // nothing.
  EXPECT_EQ(bob.win.sent_types(), (std::vector<int>{MSG_OLD_MAID_ASK, MSG_OLD_MAID_SIT})) << "the click was dropped";
  EXPECT_FALSE(bob.tables.flight.active);
  EXPECT_EQ(bob.hand(3), (std::vector<int>{8, kJoker, 6}));
  EXPECT_EQ(bob.hand(2), std::vector<int>{7});
  // Nothing but the hands moved.
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&bob.ctx.sp);
  for (std::size_t i = 0; i < sizeof before; ++i) {
    const bool cards = i >= offsetof(StatePacket, old_maid_cards) && i < offsetof(StatePacket, old_maid_dealt);
    if (!cards) ASSERT_EQ(a[i], b[i]) << "byte " << i;
  }
}

// The flight must restore input_ready to its earlier value, not force it to true.
TEST_F(Started, AFlightKeepsInputOffWhenItWasOff) {
  set_hands({{1, 2}, {3, 4, 5}, {6, 7}, {8, kJoker}});
  sue.ctx.input_ready = false;  // not yet in the lounge
  alice.tables.move_card(3, 1, 2);
  alice.frames();
  bus.deliver();
  EXPECT_FALSE(sue.ctx.input_ready);
  EXPECT_EQ(sue.hand(3), (std::vector<int>{8, kJoker, 7}));
}

TEST_F(Started, TheFlyingCardClosesInOnTheDrawersNextPlace) {
  set_hands({{1, 2}, {3, 4, 5}, {6, 7}, {8, kJoker}});
  std::vector<std::pair<int, int>> path;
  // Records the card's position at every pass while the flight is active.
  sue.win.during_events = [&] {
    if (sue.tables.flight.active) path.emplace_back(sue.tables.flight.x, sue.tables.flight.y);
  };
  alice.tables.move_card(0, 2, 1);  // Bob's third card to the end of Alice's two
  alice.frames();
  bus.deliver();
  // Exactly one sample is taken per flight frame.
  ASSERT_EQ(path.size(), static_cast<std::size_t>(kFlightFrames));
  // Frame k is drawn after the k-th pass: the first pass sees no place yet.
  const int xd = 32 * 2 + 16, yd = 0, xs = 32 * 2 + 16, ys = 72;
  EXPECT_EQ(path[1], std::make_pair(xd - (xd - xs) / 1, yd - (yd - ys) / 1 + 16));
  EXPECT_EQ(path[98], std::make_pair(xd - (xd - xs) / 98, yd - (yd - ys) / 98 + 16));
}

TEST_F(Started, GoingOutPaysOnce) {
  set_hands({{1, 2}, {3}, {6, 16}, {8, kJoker}});
  bob.tables.own_phase = TurnPhase::None;
  const int points = bob.ctx.sp.points;
  // Bob holds only card 3, so this draw empties his hand.
  alice.tables.move_card(0, 0, 1);  // Alice draws Bob's last card
  alice.frames();
  bus.deliver();
  EXPECT_EQ(bob.ctx.sp.points, points + kGoingOutPrize);
  EXPECT_FALSE(bob.tables.seated) << "he watches from now on";
  // The turn that follows finds his hand empty again: no second prize.
  alice.ctx.sp.old_maid_seat_or_turn = 2;
  alice.ctx.sp.old_maid_target = 0;
  alice.tables.send_turn();
  bus.deliver();
  EXPECT_EQ(bob.ctx.sp.points, points + kGoingOutPrize);
  // The drawer whose card pairs away goes out too.
  const int alice_points = alice.ctx.sp.points;
  set_hands({{1, 2}, {}, {14, 28}, {8, kJoker}});
  // After this draw seat 2 holds only 28, now in slot 0, so the next draw takes slot 0 again.
  alice.tables.move_card(0, 0, 2);  // 14 pairs with 1
  alice.frames();
  EXPECT_EQ(alice.hand(0), std::vector<int>{2});
  alice.tables.move_card(0, 0, 2);  // 28 pairs with 2
  alice.frames();
  // No delivery has run since these draws, so only Alice's own record is checked. She went out as
  // the drawer, not as the source.
  EXPECT_EQ(alice.ctx.sp.points, alice_points + kGoingOutPrize);
  EXPECT_FALSE(alice.tables.seated);
}

TEST_F(Started, TheLastPairEndsTheGameOnEveryClient) {
  // Only seat 0's 1 and seat 2's 14 can pair. Once they do, seat 2 holds the lone joker and every
  // other hand is empty.
  set_hands({{1}, {}, {14, kJoker}, {}});
  alice.tables.move_card(0, 0, 2);
  alice.frames();
  EXPECT_TRUE(alice.tables.game_over);
  // Once the game is over, old_maid_seat_or_turn holds the losing seat rather than a turn.
  EXPECT_EQ(alice.ctx.sp.old_maid_seat_or_turn, 2) << "the joker's holder lost";
  bus.deliver();
  for (MaidClient* c : {&bob, &sue}) {
    EXPECT_TRUE(c->tables.game_over);
    EXPECT_EQ(c->ctx.sp.old_maid_seat_or_turn, 2);
    EXPECT_FALSE(c->tables.seated);
  }
}

TEST_F(Started, TheTurnSkipsEmptyHandsAndTargetsTheNearestHandBefore) {
  struct Case {
    int from;
    std::initializer_list<std::initializer_list<int>> hands;
    int turn, target;
  };
  // The fields are from, hands, turn and target. Tracing the third case: from 3, seat 0 is empty,
  // so the turn goes to seat 1. Looking back from seat 1, seat 0 is empty, so the target is seat
  // 3. In the last case, from 2 with seats 2 and 3 empty, the turn wraps to seat 0, and the target
  // walks back past seats 3 and 2 to seat 1.
  const Case cases[] = {
      {0, {{1, 2}, {3, 4}, {5, 6}, {7, kJoker}}, 1, 0},
      {0, {{1, 2}, {}, {5, 6}, {7, kJoker}}, 2, 0},
      {3, {{}, {3, 4}, {5, 6}, {7, kJoker}}, 1, 3},
      {1, {{1}, {}, {}, {14, kJoker}}, 3, 0},
      {2, {{1, 2}, {3}, {}, {}}, 0, 1},
  };
  for (const Case& c : cases) {
    set_hands(c.hands);
    alice.ctx.sp.old_maid_seat_or_turn = c.from;
    // Bob's seat plays next in some cases: he is told to pick, not a computer.
    alice.tables.computer_seat[2] = alice.tables.computer_seat[3] = false;
    alice.tables.next_turn();
    alice.frames();
    EXPECT_EQ(alice.ctx.sp.old_maid_seat_or_turn, c.turn) << "from " << c.from;
    EXPECT_EQ(alice.ctx.sp.old_maid_target, c.target) << "from " << c.from;
    EXPECT_EQ(alice.tables.turn_phase(), TurnPhase::Pick);
  }
}

TEST_F(Started, NoDrawWhenAllCardsLieInOneHand) {
  set_hands({{1, 2, 3}, {}, {}, {}});  // a state no game reaches
  // Seat 0 would be next, but no other hand holds a card to draw. The game ends with seat 0 as the
  // loser and its hand untouched.
  alice.ctx.sp.old_maid_seat_or_turn = 3;
  alice.tables.next_turn();
  alice.frames();
  EXPECT_TRUE(alice.tables.game_over);
  EXPECT_EQ(alice.ctx.sp.old_maid_seat_or_turn, 0);
  EXPECT_EQ(alice.hand(0), (std::vector<int>{1, 2, 3}));
}

// --- messages that must change nothing ---

struct BadCase {
  // Used both for failure output and, after sanitizing, as the generated test name.
  const char* what;
  int type;
  // Who sends it: 0 Alice (the host), 1 Bob, 2 Sue.
  int from;
  // Each entry is a captureless lambda that converts to this pointer. It runs after type and
  // params are set, so it can override both.
  void (*spoil)(StatePacket&);
};

// gtest calls this to print a BadCase in failure messages instead of dumping its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

// The parameters are combined with the Started fixture, so every case begins in the same started
// game.
class BadMessages : public Started, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadMessages, LeaveEveryRecordAndStateAsTheyWere) {
  // Alice ends her first turn: Bob is to pick from her.
  alice.end_turn();
  bus.deliver();
  ASSERT_EQ(bob.tables.own_phase, TurnPhase::Pick);
  const BadCase& c = GetParam();
  MaidClient* senders[] = {&alice, &bob, &sue};
  MaidClient& from = *senders[c.from];
  // Starting from the sender's own record keeps every field consistent except the ones the case
  // spoils.
  StatePacket msg = from.ctx.sp;
  msg.type = c.type;
  // Zeroing the params leaves each case to set only the parameters it names.
  msg.param1 = msg.param2 = msg.param3 = 0;
  c.spoil(msg);
  std::vector<StatePacket> records;
  std::vector<testing::LocalState> states;
  // The snapshot covers every client, sender included, and each must come out unchanged.
  for (auto& cl : bus.clients) {
    records.push_back(cl->ctx.sp);
    states.push_back(cl->local());
  }
  // The message is queued directly, bypassing the sender's window. deliver hands it to every
  // client except the sender and runs their frames.
  bus.queue.emplace_back(from.id(), msg);
  bus.deliver();
  for (std::size_t i = 0; i < bus.clients.size(); ++i) {
    const MaidClient& cl = *bus.clients[i];
    EXPECT_EQ(std::memcmp(&records[i], &cl.ctx.sp, sizeof(StatePacket)), 0) << "record of " << cl.id();
    EXPECT_TRUE(states[i] == cl.local()) << "local state of " << cl.id();
  }
}

// Indices into the senders array of the test above.
constexpr int kAlice = 0, kBob = 1, kSue = 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMessages,
    ::testing::Values(
        BadCase{"17 table -1", MSG_OLD_MAID_TABLE, kBob, [](StatePacket& m) { m.param1 = -1; }},
        BadCase{"17 table 5", MSG_OLD_MAID_TABLE, kBob, [](StatePacket& m) { m.param1 = 5; }},
        BadCase{"17 state 2", MSG_OLD_MAID_TABLE, kBob, [](StatePacket& m) { m.param1 = 1; m.old_maid_table_state[1] = 2; }},
        BadCase{"17 neither fresh nor in use", MSG_OLD_MAID_TABLE, kBob,
                [](StatePacket& m) { m.param1 = 3; m.old_maid_table_state[3] = 1; m.param2 = 2; }},
        BadCase{"19 from a player", MSG_OLD_MAID_SEATS, kBob, [](StatePacket& m) { m.set_old_maid_seat_name(0, "X"); }},
        BadCase{"19 a card twice", MSG_OLD_MAID_SEATS, kAlice, [](StatePacket& m) { m.old_maid_card(0, 1) = m.old_maid_card(0, 0); }},
        BadCase{"19 code 53", MSG_OLD_MAID_SEATS, kAlice, [](StatePacket& m) { m.old_maid_card(0, 2) = 53; }},
        BadCase{"19 a gap", MSG_OLD_MAID_SEATS, kAlice, [](StatePacket& m) { m.old_maid_card(0, 3) = kNoCard; }},
        BadCase{"19 playing 2", MSG_OLD_MAID_SEATS, kAlice, [](StatePacket& m) { m.old_maid_dealt = 2; }},
        BadCase{"19 turn 4 in a game", MSG_OLD_MAID_SEATS, kAlice, [](StatePacket& m) { m.old_maid_seat_or_turn = 4; }},
        BadCase{"19 target -1", MSG_OLD_MAID_SEATS, kAlice, [](StatePacket& m) { m.old_maid_target = -1; }},
        BadCase{"22 a card moved by a player", MSG_OLD_MAID_HANDS, kBob,
                [](StatePacket& m) { std::swap(m.old_maid_card(0, 0), m.old_maid_card(0, 1)); }},
        BadCase{"22 the host's hand reordered by a player", MSG_OLD_MAID_HANDS, kBob,
                [](StatePacket& m) { std::swap(m.old_maid_card(0, 0), m.old_maid_card(1, 0)); }},
        BadCase{"22 a code out of range", MSG_OLD_MAID_HANDS, kAlice, [](StatePacket& m) { m.old_maid_card(1, 1) = 99; }},
        BadCase{"22 playing 7", MSG_OLD_MAID_HANDS, kAlice, [](StatePacket& m) { m.old_maid_dealt = 7; }},
        BadCase{"23 from a player", MSG_OLD_MAID_TURN, kBob, [](StatePacket& m) { m.old_maid_seat_or_turn = 3; m.param1 = 1; }},
        BadCase{"23 turn 4", MSG_OLD_MAID_TURN, kAlice, [](StatePacket& m) { m.old_maid_seat_or_turn = 4; m.param1 = 1; }},
        BadCase{"23 target -1", MSG_OLD_MAID_TURN, kAlice, [](StatePacket& m) { m.old_maid_target = -1; m.param1 = 1; }},
        BadCase{"24 from a spectator", MSG_OLD_MAID_TURN_END, kSue, [](StatePacket&) {}},
        BadCase{"24 from the picker before his pick", MSG_OLD_MAID_TURN_END, kBob, [](StatePacket&) {}},
        BadCase{"25 a mark of 2", MSG_OLD_MAID_PICK_MARKS, kBob, [](StatePacket& m) { m.old_maid_pick_marks[3] = 2; }},
        BadCase{"26 from a spectator", MSG_OLD_MAID_PICK, kSue, [](StatePacket&) {}},
        BadCase{"26 slot -1", MSG_OLD_MAID_PICK, kBob, [](StatePacket& m) { m.param1 = -1; }},
        BadCase{"26 slot beyond the hand", MSG_OLD_MAID_PICK, kBob, [](StatePacket& m) { m.param1 = 14; }},
        BadCase{"27 during a game", MSG_OLD_MAID_RESET, kSue, [](StatePacket&) {}},
        BadCase{"29 from a player", MSG_OLD_MAID_END, kBob, [](StatePacket& m) { m.old_maid_seat_or_turn = 1; }},
        BadCase{"29 seat 4", MSG_OLD_MAID_END, kAlice, [](StatePacket& m) { m.old_maid_seat_or_turn = 4; }},
        BadCase{"30 from a player", MSG_OLD_MAID_MOVE, kBob, [](StatePacket& m) { m.param1 = 1; m.param3 = 0; }},
        BadCase{"30 drawer is source", MSG_OLD_MAID_MOVE, kAlice, [](StatePacket& m) { m.param1 = 1; m.param3 = 1; }},
        BadCase{"30 seat 4", MSG_OLD_MAID_MOVE, kAlice, [](StatePacket& m) { m.param1 = 4; m.param3 = 0; }},
        BadCase{"30 slot -1", MSG_OLD_MAID_MOVE, kAlice, [](StatePacket& m) { m.param1 = 1; m.param2 = -1; }},
        BadCase{"30 slot beyond the hand", MSG_OLD_MAID_MOVE, kAlice,
                [](StatePacket& m) { m.param1 = 1; m.param2 = hand_size(m, 0); }}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
      // gtest allows only letters, digits and underscores in parameter names, so "17 table -1"
      // becomes "17_table__1". The labels must stay distinct after this mapping.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace tarvik
