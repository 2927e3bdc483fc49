// SPDX-License-Identifier: GPL-3.0-or-later
// The Bingo hall between clients on real sessions over loopback: each client
// a core with its own session, its clock ticked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bingo/bingo_hall.h"
#include "support/loopback_lounge.h"
#include "record/message_types.h"

namespace tarvik {
namespace {

using testing::LoungeClient;
using namespace std::chrono_literals;

// A player of the lounge, seen through its Bingo hall as the program wires it.
struct Player {
  explicit Player(LoungeClient& client) : c(client) {}
  // The lobby's "参加" on the Bingo page.
  void enter() {
    c.ctx.selected_row = 1;
    c.ctx.menu_open = true;
    c.games.lobby().handovers().enter_bingo_hall();
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) hall.clock_tick();
  }
  int stage() const { return c.ctx.sp.bingo_stage; }
  bool in_hall() const { return c.ctx.sp.screen == kScreenBingo; }
  bool same_balls(const Player& o) const {
    return std::memcmp(c.ctx.sp.bingo_balls, o.c.ctx.sp.bingo_balls, sizeof c.ctx.sp.bingo_balls) == 0;
  }
  std::uint32_t id() const { return c.ctx.own_dpid; }

  LoungeClient& c;
  BingoHall& hall = c.games.bingo();
};

class BingoOnSessions : public testing::LoopbackLounge {
 protected:
  Player& player(LoungeClient& c) {
    players.push_back(std::make_unique<Player>(c));
    return *players.back();
  }
  bool everybody_knows(int n) {
    return settle([&] {
      for (auto& p : players)
        if (p->c.ctx.player_count != n) return false;
      return true;
    });
  }
  std::vector<std::unique_ptr<Player>> players;
};

// The host opens the hall; a player enters with 10 ticks of countdown left.
// At each stage change the player's own tick comes either before the host's
// ball message arrives or after it: the stages and balls agree all the same,
// and the player pays the fee only when its own clock ended the countdown.
TEST_F(BingoOnSessions, HostAndPlayerStayInStepWhicheverTickComesFirst) {
  for (const bool player_first : {true, false}) {
    SCOPED_TRACE(player_first ? "the player's tick before the host's message" : "after it");
    clients.clear();
    players.clear();
    port = testing::free_port();
    Player& host = player(this->host(u8"Alice"));
    Player& bob = player(join(u8"Bob", loopback()));
    ASSERT_TRUE(everybody_knows(2));

    host.enter();
    ASSERT_TRUE(settle([&] { return bob.c.ctx.sp.bingo_open == 1 && bob.hall.hall_host() == host.id(); }));
    host.tick(50);
    bob.enter();
    ASSERT_TRUE(settle([&] { return bob.hall.stage_clock == 50; }));
    EXPECT_TRUE(bob.same_balls(host));
    EXPECT_EQ(bob.stage(), 0);
    EXPECT_TRUE(bob.hall.has_entered_hall());

    // Runs both clocks to the host's next stage change, the player's tick on
    // the chosen side of the host's message.
    auto next_change = [&](bool bob_first) {
      const int from = host.stage();
      for (int i = 0; i < 100 && host.stage() == from; ++i) {
        const bool changes = host.hall.stage_clock + 1 >= kHallClockLimit;
        if (changes && bob_first) bob.tick();
        host.tick();
        const int want = host.stage();
        ASSERT_TRUE(settle([&] { return bob.stage() == want; }));
        if (!changes || !bob_first) bob.tick();
      }
    };

    next_change(player_first);
    ASSERT_EQ(host.stage(), 1);
    EXPECT_EQ(host.c.ctx.sp.points, -2);
    EXPECT_EQ(bob.c.ctx.sp.points, player_first ? -2 : 0);

    for (int s = 1; s < kStageClosing; ++s) {
      next_change(s % 2 == 0 ? player_first : !player_first);
      ASSERT_EQ(host.stage(), s + 1);
      ASSERT_TRUE(settle([&] { return bob.stage() == s + 1; }));
      EXPECT_TRUE(bob.same_balls(host)) << "stage " << s + 1;
    }
    EXPECT_EQ(bob.stage(), kStageClosing);
    EXPECT_TRUE(bingo_balls_valid(bob.c.ctx.sp.bingo_balls));
    // The fee was paid once; only prizes added since.
    EXPECT_GE(host.c.ctx.sp.points, -2);
    EXPECT_GE(bob.c.ctx.sp.points, player_first ? -2 : 0);
  }
}

TEST_F(BingoOnSessions, AHostLeavingAtTheCountdownClosesTheHallOnOk) {
  for (const MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::Ok}) {
    SCOPED_TRACE(answer == MsgAnswer::Ok ? "OK" : "Cancel");
    clients.clear();
    players.clear();
    port = testing::free_port();
    Player& host = player(this->host(u8"Alice"));
    Player& bob = player(join(u8"Bob", loopback()));
    Player& sue = player(join(u8"Sue", loopback()));
    ASSERT_TRUE(everybody_knows(3));
    host.enter();
    ASSERT_TRUE(settle([&] { return bob.c.ctx.sp.bingo_open == 1; }));
    bob.enter();
    ASSERT_TRUE(settle([&] { return bob.hall.hall_host() == host.id() && sue.hall.hall_host() == host.id(); }));

    host.c.win.answers.push_back(answer);
    host.c.games.bingo_screen().mouse_up(kScreenBingo, MouseButton::Left, 430, 260);
    if (answer == MsgAnswer::Cancel) {
      quiet();
      EXPECT_TRUE(host.in_hall());
      EXPECT_TRUE(bob.in_hall());
      EXPECT_TRUE(host.hall.hosts_hall);
      EXPECT_EQ(sue.c.ctx.sp.bingo_open, 1);
      continue;
    }
    ASSERT_TRUE(settle([&] { return !bob.in_hall() && sue.c.ctx.sp.bingo_open == 0; }));
    EXPECT_FALSE(host.in_hall());
    EXPECT_EQ(host.c.ctx.sp.bingo_open, 0);
    EXPECT_EQ(bob.c.ctx.sp.bingo_open, 0);

    // Somebody else opens it afresh.
    sue.enter();
    EXPECT_TRUE(sue.hall.hosts_hall);
    ASSERT_TRUE(settle([&] { return host.hall.hall_host() == sue.id() && bob.hall.hall_host() == sue.id(); }));
  }
}

TEST_F(BingoOnSessions, TwoClientsEnteringAtOnceEndWithOneHost) {
  Player& alice = player(host(u8"Alice"));
  Player& bob = player(join(u8"Bob", loopback()));
  Player& sue = player(join(u8"Sue", loopback()));
  ASSERT_TRUE(everybody_knows(3));

  // Both find the hall free and open it before hearing of the other.
  bob.enter();
  sue.enter();
  ASSERT_TRUE(bob.hall.hosts_hall);
  ASSERT_TRUE(sue.hall.hosts_hall);
  Player& low = bob.id() < sue.id() ? bob : sue;
  Player& high = bob.id() < sue.id() ? sue : bob;
  ASSERT_TRUE(settle([&] {
    return !high.hall.hosts_hall && high.hall.hall_host() == low.id() && alice.hall.hall_host() == low.id() &&
           high.same_balls(low);
  }));
  EXPECT_TRUE(low.hall.hosts_hall);
  EXPECT_EQ(low.hall.hall_host(), low.id());

  // From now on one source of stages and balls.
  for (int i = 0; i < 60; ++i) {
    low.tick();
    high.tick();
  }
  ASSERT_TRUE(settle([&] { return high.stage() == 1 && alice.stage() == 1; }));
  quiet();
  EXPECT_TRUE(high.same_balls(low));
  EXPECT_TRUE(alice.same_balls(low));
  EXPECT_EQ(high.hall.stage_clock, low.hall.stage_clock);
}

// A newcomer arrives after the hall opened; then the hall host's session
// ends at a moment of the game: the other hall player takes the hall over
// where it stood, every client learns so, and whoever enters next gets the
// game from it.
TEST_F(BingoOnSessions, TheOtherHallPlayerTakesOverAVanishedHost) {
  struct Case {
    bool hall_host_hosts_session;
    int stage;
  } cases[] = {{false, kStageCountdown}, {true, 5}, {false, kStageClosing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.hall_host_hosts_session ? "the session host" : "a member")
                                      << " hosts the hall; stage " << c.stage);
    clients.clear();
    players.clear();
    port = testing::free_port();
    Player& first = player(host(u8"Sue"));
    Player& second = player(join(u8"Alice", loopback()));
    Player& hall_host = c.hall_host_hosts_session ? first : second;
    Player& other = c.hall_host_hosts_session ? second : first;
    Player& bob = player(join(u8"Bob", loopback()));
    ASSERT_TRUE(everybody_knows(3));
    hall_host.enter();
    ASSERT_TRUE(settle([&] { return bob.c.ctx.sp.bingo_open == 1 && other.c.ctx.sp.bingo_open == 1; }));
    bob.enter();
    ASSERT_TRUE(settle([&] { return bob.hall.stage_clock == 0 && bob.hall.hall_host() == hall_host.id(); }));

    Player& nick = player(join(u8"Nick", loopback()));
    ASSERT_TRUE(everybody_knows(4));
    // The greetings are through: a message still on its way through a
    // session host that goes now would be lost with it.
    ASSERT_TRUE(settle([&] {
      return nick.hall.hall_host() == hall_host.id() && nick.c.knows(bob.c) && nick.c.knows(other.c) &&
             nick.c.knows(hall_host.c);
    }));
    // Both clocks run to the chosen stage.
    for (int i = 0; i < 2000 && hall_host.stage() != c.stage; ++i) {
      const int from = hall_host.stage();
      hall_host.tick();
      const int to = hall_host.stage();
      if (to != from) ASSERT_TRUE(settle([&] { return bob.stage() == to; }));
      else bob.tick();
    }
    if (c.stage == kStageCountdown) {
      hall_host.tick(20);
      bob.tick(20);
    }
    ASSERT_EQ(hall_host.stage(), c.stage);
    ASSERT_TRUE(settle([&] { return bob.stage() == c.stage && bob.same_balls(hall_host); }));
    const int points = bob.c.ctx.sp.points;

    hall_host.c.lounge.close();
    ASSERT_TRUE(settle(
        [&] {
          return bob.hall.hosts_hall && nick.hall.hall_host() == bob.id() && other.hall.hall_host() == bob.id();
        },
        15000ms));
    EXPECT_TRUE(bob.in_hall());
    EXPECT_EQ(bob.stage(), c.stage);
    EXPECT_EQ(bob.c.ctx.sp.points, points);
    EXPECT_EQ(nick.c.ctx.sp.bingo_open, 1);

    nick.enter();
    ASSERT_TRUE(settle([&] { return nick.same_balls(bob) && nick.stage() == bob.stage() && nick.in_hall(); }));
    EXPECT_FALSE(nick.hall.hosts_hall);
  }
}

// The hall host was alone in the hall: its vanishing closes the hall, and
// the next to enter opens it afresh.
TEST_F(BingoOnSessions, AHallHostAloneInTheHallTakesItWithIt) {
  Player& sue = player(host(u8"Sue"));
  Player& alice = player(join(u8"Alice", loopback()));
  Player& bob = player(join(u8"Bob", loopback()));
  ASSERT_TRUE(everybody_knows(3));
  alice.enter();
  ASSERT_TRUE(settle([&] { return bob.hall.hall_host() == alice.id() && sue.hall.hall_host() == alice.id(); }));
  alice.c.lounge.close();
  ASSERT_TRUE(settle([&] { return bob.c.ctx.sp.bingo_open == 0 && sue.c.ctx.sp.bingo_open == 0; }, 15000ms));
  bob.enter();
  EXPECT_TRUE(bob.hall.hosts_hall);
  ASSERT_TRUE(settle([&] { return sue.hall.hall_host() == bob.id(); }));
}

}  // namespace
}  // namespace tarvik
