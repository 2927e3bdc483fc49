// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "support/loopback_lounge.h"
#include "reversi/reversi_rules.h"
#include "reversi/reversi_tables.h"

namespace tarvik {
namespace {

using testing::LoungeClient;

// A player of the lounge, seen through its Reversi tables.
struct Player {
  // Holds its LoungeClient by reference, so the client must outlive the Player; the rules and
  // tables references below are taken from the same client when the Player is built.
  explicit Player(LoungeClient& client) : c(client) {}
  // Leaves the context as if the lobby menu were open on row n, then asks the tables to reserve. n
  // is the table number, so reserve(4) shows up as table_state[3] == 1 on the other clients in the
  // tests below.
  void reserve(int n) {
    c.ctx.selected_row = n;
    c.ctx.menu_open = true;
    tables.reserve_seat();
  }
  void click_cell(int x, int y) {
    // The pointer is released inside cell (x, y) at 34 pixels per cell plus 21, so cell (2, 3)
    // becomes (89, 123); the current screen number is passed along with it.
    c.games.reversi_screen().mouse_up(c.ctx.sp.screen, MouseButton::Left, 34 * x + 21, 34 * y + 21);
    c.win.run_frames(c.ctx.timeline);  // the stones turn, then the move goes out
  }
  // Compares all 64 cells of board t, where t is the zero-based table index (table 4 is t == 3);
  // it stops at the first difference.
  bool same_board(const Player& o, int t) const {
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y)
        if (c.ctx.sp.cell(x, y, t) != o.c.ctx.sp.cell(x, y, t)) return false;
    return true;
  }

  LoungeClient& c;
  // Members are initialised in declaration order, so c is already bound when these two references
  // are taken from its games.
  ReversiRules& rules = c.games.reversi_rules();
  ReversiTables& tables = c.games.reversi();
};

// Keeps each Player in a unique_ptr, so the references player() returns stay valid when the vector
// grows.
class ReversiOnSessions : public testing::LoopbackLounge {
 protected:
  Player& player(LoungeClient& c) {
    players.push_back(std::make_unique<Player>(c));
    return *players.back();
  }
  std::vector<std::unique_ptr<Player>> players;
};

TEST_F(ReversiOnSessions, AGameWithASpectatorAndANewcomerWhoWatches) {
  Player& alice = player(host(u8"Alice"));
  Player& bob = player(join(u8"Bob", loopback()));
  Player& sue = player(join(u8"Sue", loopback()));
  // Both the host and the last joiner must count three players before anyone reserves, so every
  // client sees the seat change.
  ASSERT_TRUE(settle([&] { return alice.c.ctx.player_count == 3 && sue.c.ctx.player_count == 3; }));

  alice.reserve(4);
  // State 1 is a table with one seat taken; Bob reserves only once both other clients show it.
  ASSERT_TRUE(settle([&] { return bob.c.ctx.sp.table_state[3] == 1 && sue.c.ctx.sp.table_state[3] == 1; }));
  bob.reserve(4);
  ASSERT_TRUE(settle([&] { return alice.c.ctx.sp.screen == 4; }));
  EXPECT_TRUE(alice.rules.own_turn);
  // Each seated player's points stand at -1 once the game has started.
  EXPECT_EQ(alice.c.ctx.sp.points, -1);
  EXPECT_EQ(bob.c.ctx.sp.points, -1);

  sue.c.ctx.selected_row = 4;  // watching from the lobby menu
  sue.c.games.lobby().handovers().watch_reversi();
  // Alice, who moved first as red, plays (2, 3) and turns the stone at (3, 3) to red.
  alice.click_cell(2, 3);
  ASSERT_TRUE(settle([&] { return bob.rules.own_turn; }));
  ASSERT_TRUE(settle([&] { return sue.same_board(alice, 3); }));
  EXPECT_TRUE(bob.same_board(alice, 3));
  EXPECT_EQ(alice.c.ctx.sp.cell(3, 3, 3), kRed);

  // A newcomer gets every board, table state and seat from the host.
  Player& nick = player(join(u8"Nick", loopback()));
  // Nick has the tables once table index 3 shows state 2, the playing state.
  ASSERT_TRUE(settle([&] { return nick.c.ctx.sp.table_state[3] == 2; }));
  EXPECT_TRUE(nick.same_board(alice, 3));
  EXPECT_EQ(nick.c.ctx.sp.seat_name_text(3, 0), "Alice");
  EXPECT_EQ(nick.c.ctx.sp.seat_name_text(3, 1), "Bob");

  // It watches the next move arrive like everybody else.
  bob.click_cell(2, 2);
  ASSERT_TRUE(settle([&] {
    return alice.rules.own_turn && nick.same_board(bob, 3) && sue.same_board(bob, 3);
  }));
  EXPECT_EQ(nick.c.ctx.sp.cell(2, 2, 3), kWhite);
}

TEST_F(ReversiOnSessions, APlayerWhoseSessionEndsFreesTheTable) {
  Player& alice = player(host(u8"Alice"));
  Player& bob = player(join(u8"Bob", loopback()));
  Player& sue = player(join(u8"Sue", loopback()));
  ASSERT_TRUE(settle([&] { return sue.c.ctx.player_count == 3 && alice.c.ctx.player_count == 3; }));
  alice.reserve(2);
  ASSERT_TRUE(settle([&] { return bob.c.ctx.sp.table_state[1] == 1; }));
  bob.reserve(2);
  ASSERT_TRUE(settle([&] { return alice.c.ctx.sp.screen == 2 && sue.c.ctx.sp.table_state[1] == 2; }));

  bob.c.lounge.close();
  ASSERT_TRUE(settle([&] { return alice.c.ctx.sp.screen == 0 && sue.c.ctx.sp.table_state[1] == 0; }));
  EXPECT_EQ(alice.c.ctx.sp.table_state[1], 0);
  EXPECT_FALSE(alice.c.ctx.holds_reservation);
  EXPECT_FALSE(alice.rules.seated);
  EXPECT_GE(alice.c.win.chat_clears, 2) << "entering the table and coming back";
}

}  // namespace
}  // namespace tarvik
