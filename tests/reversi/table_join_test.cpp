// SPDX-License-Identifier: GPL-3.0-or-later
// Newcomers and the Reversi tables: who holds each seat survives joins on
// every client, the host's state sync never undoes what a client knows, a
// newcomer gets the tables with their holders, and players of the other
// games are left where they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reversi/table_bus.h"

namespace tarvik {
namespace {

using testing::Bus;
using testing::TableClient;

std::string name_at(const TableClient& c, int t, int s) { return sjis::to_utf8(c.ctx.sp.seat_name_text(t, s)); }

// What a client knows of table t: its state, seat names and holders.
struct TableView {
  int state;
  std::string seat0, seat1;
  std::uint32_t holder0, holder1;
  bool operator==(const TableView&) const = default;
};
TableView view(const TableClient& c, int t) {
  return {c.ctx.sp.table_state[t], name_at(c, t, 0), name_at(c, t, 1), c.tables.holder(t, 0),
          c.tables.holder(t, 1)};
}
void PrintTo(const TableView& v, std::ostream* os) {
  *os << "{state " << v.state << ", '" << v.seat0 << "' (" << v.holder0 << "), '" << v.seat1 << "' ("
      << v.holder1 << ")}";
}

// Table t is free on every client: no state, nobody holding a seat.
void expect_free_everywhere(const Bus& bus, int t) {
  for (const auto& c : bus.clients) {
    SCOPED_TRACE(c->ctx.own_dpid);
    EXPECT_EQ(c->ctx.sp.table_state[t], 0);
    EXPECT_EQ(c->tables.holder(t, 0), 0u);
    EXPECT_EQ(c->tables.holder(t, 1), 0u);
  }
}

// Ann (1) hosts; Ben (2) and Cid (3) sit down at table 1 and the game starts.
struct GameThenNewcomer : ::testing::Test {
  Bus bus;
  TableClient& ann = bus.add(1, "Ann");
  TableClient& ben = bus.add(2, "Ben");
  TableClient& cid = bus.add(3, "Cid");

  void SetUp() override {
    ben.reserve(1);
    bus.deliver();
    cid.reserve(1);
    bus.deliver();
  }
};

TEST_F(GameThenNewcomer, TheNewcomerKnowsTheHoldersAndTheOthersKeepThem) {
  TableClient& dee = bus.join(4, "Dee");
  EXPECT_FALSE(dee.tables.tables_known());
  bus.deliver();
  EXPECT_TRUE(dee.tables.tables_known());
  const TableView playing{2, "Ben", "Cid", 2, 3};
  for (auto& c : bus.clients) EXPECT_EQ(view(*c, 0), playing) << c->ctx.own_dpid;
  EXPECT_EQ(ann.win.sent_types(), (std::vector<int>{MSG_ANNOUNCE, MSG_STATE_SYNC, MSG_SEAT_HOLDERS}));
  EXPECT_EQ(ben.win.sent_types().back(), MSG_ANNOUNCE) << "only the host sends the tables";
}

// A seated player's program ends after somebody joined: on every client,
// the newcomer included, the table is freed and the opponent is back in the
// lobby with a fresh chat log.
TEST(Vanish, ASeatedPlayerWhoVanishesAfterAJoinFreesTheTableEverywhere) {
  struct Case {
    const char* what;
    bool first_seat_vanishes;
  };
  for (const Case& k : {Case{"the second seat vanishes", false}, Case{"the first seat vanishes", true}}) {
    SCOPED_TRACE(k.what);
    Bus bus;
    bus.add(1, "Ann");
    TableClient& ben = bus.add(2, "Ben");
    TableClient& cid = bus.add(3, "Cid");
    ben.reserve(1);
    bus.deliver();
    cid.reserve(1);
    bus.deliver();
    ben.click_cell(5, 4);  // Ben (red) moves first
    bus.deliver();
    TableClient& dee = bus.join(4, "Dee");
    bus.deliver();
    dee.watch_table(1);

    TableClient& gone = k.first_seat_vanishes ? ben : cid;
    TableClient& stays = k.first_seat_vanishes ? cid : ben;
    const int clears = stays.win.chat_clears;
    bus.vanish(gone);
    expect_free_everywhere(bus, 0);
    EXPECT_EQ(stays.ctx.sp.screen, kScreenLobby);
    EXPECT_EQ(stays.win.chat_clears, clears + 1);
    EXPECT_FALSE(stays.rules.seated);
    EXPECT_FALSE(stays.ctx.holds_reservation);
    EXPECT_FALSE(stays.rules.own_turn);
    EXPECT_EQ(dee.ctx.sp.screen, kScreenLobby) << "the newcomer watching goes back too";
  }
}

// A seated player freezes as somebody joins, before it greets the newcomer,
// and is dropped from the session: the newcomer never had its name, yet the
// host's tables named it at the seat, and the table must free there too.
TEST_F(GameThenNewcomer, ASeatedPlayerTheNewcomerNeverHeardFromStillFreesTheTable) {
  TableClient& dee = bus.join(4, "Dee");
  dee.players.remove(cid.ctx.own_dpid);
  std::erase_if(bus.queue, [&](const auto& q) { return q.first == cid.ctx.own_dpid; });  // its announce
  bus.deliver();
  ASSERT_EQ(dee.players.find(cid.ctx.own_dpid), nullptr);
  ASSERT_EQ(view(dee, 0), (TableView{2, "Ben", "Cid", 2, 3}));

  bus.vanish(cid);
  expect_free_everywhere(bus, 0);
  EXPECT_EQ(ben.ctx.sp.screen, kScreenLobby);
}

TEST_F(GameThenNewcomer, AForgedMoveAfterAJoinIsRefusedEverywhere) {
  TableClient& dee = bus.join(4, "Dee");
  bus.deliver();
  // Ann sits nowhere; Dee only joined. Neither may move for Ben or Cid.
  for (TableClient* forger : {&ann, &dee}) {
    for (int colour : {kRed, kWhite}) {
      SCOPED_TRACE(::testing::Message() << forger->ctx.own_dpid << " as colour " << colour);
      StatePacket forged = forger->ctx.sp;
      forged.type = MSG_MOVE;
      forged.screen = 1;
      forged.param1 = 5;
      forged.param2 = colour == kRed ? 4 : 3;
      forged.param3 = colour;
      for (auto& c : bus.clients) {
        if (c.get() == forger) continue;
        const StatePacket before = c->ctx.sp;
        const bool turn = c->rules.own_turn;
        c->receive(forged, forger->ctx.own_dpid);
        EXPECT_EQ(std::memcmp(&before, &c->ctx.sp, sizeof before), 0) << c->ctx.own_dpid;
        EXPECT_EQ(c->rules.own_turn, turn);
      }
    }
  }
}

// A move that reaches the newcomer before the host's tables (the host had
// not handled it when it answered the join) is played after them.
TEST_F(GameThenNewcomer, AMoveBetweenTheJoinAndTheHostsTablesReachesTheNewcomer) {
  ben.click_cell(5, 4);  // waits in the queue, unseen by the host
  TableClient& dee = bus.join(4, "Dee");
  bus.deliver();
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) ASSERT_EQ(dee.ctx.sp.cell(x, y, 0), ann.ctx.sp.cell(x, y, 0)) << x << "," << y;
  EXPECT_EQ(dee.ctx.sp.cell(5, 4, 0), kRed);
  EXPECT_EQ(view(dee, 0), view(ann, 0));
}

TEST_F(GameThenNewcomer, TheNewcomerTakesNoSeatBeforeItHasTheTables) {
  TableClient& dee = bus.join(4, "Dee");
  dee.reserve(2);
  EXPECT_EQ(dee.box_texts(), std::vector<std::string>{"接続できませんでした"});
  EXPECT_FALSE(dee.ctx.holds_reservation);
  EXPECT_TRUE(dee.win.sent.empty());
}

TEST_F(GameThenNewcomer, SeatHoldersThatNoClientMakesChangeNothing) {
  TableClient& dee = bus.join(4, "Dee");
  bus.queue.clear();
  StatePacket good = ann.ctx.sp;
  ann.tables.write_holders(good);
  good.type = MSG_SEAT_HOLDERS;
  good.param1 = 4;  // for Dee
  struct Case {
    const char* what;
    void (*spoil)(StatePacket&);
  };
  const Case cases[] = {
      {"table state 3", [](StatePacket& p) { p.table_state[2] = 3; }},
      {"table state -1", [](StatePacket& p) { p.table_state[4] = -1; }},
      {"a cell half turned", [](StatePacket& p) { p.cell(0, 0, 1) = 15; }},
      {"a cell of 3", [](StatePacket& p) { p.cell(7, 7, 4) = 3; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StatePacket bad = good;
    k.spoil(bad);
    const StatePacket before = dee.ctx.sp;
    dee.receive(bad, 1);
    EXPECT_EQ(std::memcmp(&before, &dee.ctx.sp, sizeof before), 0);
    EXPECT_FALSE(dee.tables.tables_known());
  }
  dee.receive(good, 1);
  EXPECT_EQ(view(dee, 0), (TableView{2, "Ben", "Cid", 2, 3}));

  // A second copy, or one for a client that knows the tables, changes nothing.
  StatePacket later = good;
  later.table_state[0] = 0;
  for (TableClient* c : {&dee, &ben}) {
    const StatePacket before = c->ctx.sp;
    c->receive(later, 1);
    EXPECT_EQ(std::memcmp(&before, &c->ctx.sp, sizeof before), 0);
  }
}

// The host's program ends before it has answered a join: the client that
// becomes host hands its tables round, and the newcomer takes them.
TEST(HostGoneBeforeAnswering, TheNewHostHandsTheTablesToTheNewcomer) {
  Bus bus;
  TableClient& hal = bus.add(1, "Hal");
  TableClient& rae = bus.add(2, "Rae");
  TableClient& eve = bus.add(3, "Eve");
  rae.reserve(2);
  bus.deliver();
  TableClient& nat = bus.join(4, "Nat");
  std::erase_if(bus.queue, [](const auto& m) { return m.first == 1; });  // the host's answer never went out
  bus.deliver();
  EXPECT_FALSE(nat.tables.tables_known());
  bus.vanish(hal);
  rae.system(net::DPSYS_HOST, 0);
  eve.reserve(2);
  bus.deliver();
  EXPECT_TRUE(nat.tables.tables_known());
  for (auto& c : bus.clients) EXPECT_EQ(view(*c, 1), (TableView{2, "Rae", "Eve", 2, 3})) << c->ctx.own_dpid;
  EXPECT_EQ(rae.ctx.sp.screen, 2);
}

// The host's state sync and a reservation cross: the sync was made before
// the host handled the reservation. Whichever arrives first, every client
// ends up agreeing on the table and its holders.
TEST(SyncCrossesReservation, EveryClientAgreesAfterTheMessagesSettle) {
  struct Case {
    const char* what;
    bool second_seat;      // Rae completes a waiting table instead of opening one
    bool reserve_first;    // Rae's reservation travels ahead of the host's answer
  };
  const Case cases[] = {
      {"first seat, reservation ahead of the sync", false, true},
      {"first seat, sync ahead of the reservation", false, false},
      {"second seat, reservation ahead of the sync", true, true},
      {"second seat, sync ahead of the reservation", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bus bus;
    TableClient& hal = bus.add(1, "Hal");
    TableClient& rae = bus.add(2, "Rae");
    TableClient& eve = bus.add(3, "Eve");
    if (k.second_seat) {
      eve.reserve(3);
      bus.deliver();
    }
    if (k.reserve_first) {
      rae.reserve(3);
      bus.join(4, "Nat");
    } else {
      bus.join(4, "Nat");
      rae.reserve(3);
    }
    bus.deliver();
    const TableView expected =
        k.second_seat ? TableView{2, "Eve", "Rae", 3, 2} : TableView{1, "Rae", "", 2, 0};
    for (auto& c : bus.clients) EXPECT_EQ(view(*c, 2), expected) << c->ctx.own_dpid;
    EXPECT_TRUE(rae.ctx.holds_reservation);
    EXPECT_TRUE(rae.rules.seated);

    if (!k.second_seat) {
      // The table fills up later: Rae, and nobody else, enters the game.
      TableClient& nat = *bus.clients.back();
      nat.reserve(3);
      bus.deliver();
      EXPECT_EQ(rae.ctx.sp.screen, 3);
      EXPECT_TRUE(rae.rules.own_turn);
      for (auto& c : bus.clients) EXPECT_EQ(view(*c, 2), (TableView{2, "Rae", "Nat", 2, 4}));
      EXPECT_EQ(hal.ctx.sp.screen, kScreenLobby);
    }
  }
}

// Cancelling a waiting seat: the first seat is blanked and the state lowered,
// here and on every other client; a cancel from someone who does not hold
// the seat is refused.
TEST(Cancel, TheWaitingSeatIsBlankedAndTheStateLowered) {
  Bus bus;
  bus.add(1, "Ann");
  TableClient& ben = bus.add(2, "Ben");
  TableClient& cid = bus.add(3, "Cid");
  ben.reserve(4);
  cid.reserve(2);
  bus.deliver();

  // Cid's forged cancel of Ben's seat.
  StatePacket forged = cid.ctx.sp;
  forged.type = MSG_CANCEL;
  forged.param1 = 3;
  forged.table_state[3] = 0;
  for (auto& c : bus.clients) {
    if (c.get() == &cid) continue;
    const StatePacket before = c->ctx.sp;
    c->receive(forged, 3);
    EXPECT_EQ(std::memcmp(&before, &c->ctx.sp, sizeof before), 0) << c->ctx.own_dpid;
  }

  ben.ctx.lit_menu_item = 2;
  ben.cancel(4);
  ASSERT_EQ(ben.win.sent_types().back(), MSG_CANCEL);
  EXPECT_EQ(ben.win.sent.back().param1, 3);
  EXPECT_EQ(ben.win.sent.back().table_state[3], 0) << "the state travels lowered";
  EXPECT_FALSE(ben.ctx.holds_reservation);
  EXPECT_FALSE(ben.rules.seated);
  EXPECT_FALSE(ben.ctx.menu_open);
  EXPECT_EQ(ben.ctx.lit_menu_item, 0);
  EXPECT_EQ(ben.ctx.selected_row, 4) << "kept until the pointer moves";
  bus.deliver();
  for (auto& c : bus.clients) {
    SCOPED_TRACE(c->ctx.own_dpid);
    EXPECT_EQ(view(*c, 3), (TableView{0, "", "", 0, 0}));
    EXPECT_EQ(view(*c, 1), (TableView{1, "Cid", "", 3, 0})) << "the other table is untouched";
  }
}

// Reversi reads selected_row only in the lobby or at that table: a Bingo player
// (selected_row 1) or an Old Maid player (selected_row its table number) stays where
// it is whatever happens at the Reversi table of that number.
TEST(OtherGames, PlayersOfTheOtherGamesStayWhereTheyAre) {
  struct Where {
    const char* what;
    int screen, selected_row;
  };
  const Where wheres[] = {
      {"Bingo hall", kScreenBingo, 1},
      {"Old Maid table 1", kScreenOldMaidFirst, 1},
      {"Old Maid table 2", kScreenOldMaidFirst + 1, 2},
      {"Old Maid table 5", kScreenOldMaidFirst + 4, 5},
  };
  struct Event {
    const char* what;
    void (*happen)(Bus&, TableClient& ben, TableClient& cid);
  };
  const Event events[] = {
      {"a move and a pass", [](Bus& bus, TableClient& ben, TableClient& cid) {
         ben.click_cell(5, 4);
         bus.deliver();
         cid.click_pass();
         bus.deliver();
       }},
      {"the table is left", [](Bus& bus, TableClient& ben, TableClient&) {
         ben.click_leave();
         bus.deliver();
       }},
      {"a seated player vanishes", [](Bus& bus, TableClient&, TableClient& cid) { bus.vanish(cid); }},
  };
  for (const Where& w : wheres) {
    for (const Event& e : events) {
      SCOPED_TRACE(::testing::Message() << w.what << ", " << e.what);
      const int n = w.selected_row;
      Bus bus;
      bus.add(1, "Ann");
      TableClient& ben = bus.add(2, "Ben");
      TableClient& cid = bus.add(3, "Cid");
      TableClient& ola = bus.add(5, "Ola");
      ola.ctx.sp.screen = w.screen;
      ola.ctx.selected_row = n;
      ola.ctx.holds_reservation = true;  // as the other game may hold it
      ben.reserve(n);
      bus.deliver();
      cid.reserve(n);
      bus.deliver();
      e.happen(bus, ben, cid);
      EXPECT_EQ(ola.ctx.sp.screen, w.screen);
      EXPECT_EQ(ola.ctx.selected_row, n);
      EXPECT_TRUE(ola.ctx.holds_reservation);
      EXPECT_EQ(ola.win.chat_clears, 0);
      EXPECT_EQ(std::count(ola.win.sounds.begin(), ola.win.sounds.end(), 1), 0);
      EXPECT_EQ(ola.ctx.sp.points, 0) << "it paid for no Reversi game";
    }
  }
}

}  // namespace
}  // namespace tarvik
