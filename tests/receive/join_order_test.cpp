// SPDX-License-Identifier: GPL-3.0-or-later
// A newcomer and what was already on its way when it joined. The host's
// tables (its state sync and seat holders) show only what the host had
// handled then; a player greets the newcomer (its announce) only once it has
// heard of it, so what it did just before reaches the newcomer ahead of its
// announce. Whatever order the session delivers these in, every client,
// the newcomer too, ends with the same lounge: the Reversi tables, the Bingo
// hall, the Old Maid tables and the players.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reversi/table_bus.h"

namespace tarvik {
namespace {

using testing::Bus;
using testing::TableClient;

constexpr std::uint32_t kHal = 1;  // hosts the session
constexpr std::uint32_t kRae = 2;
constexpr std::uint32_t kEve = 3;
constexpr std::uint32_t kNat = 4;  // the newcomer
constexpr std::uint32_t kZed = 5;  // admitted just before Nat

// What every client must agree on once everything has arrived.
struct LoungeView {
  std::string reversi;   // per table: state, seat names and holders
  std::string boards;    // the Reversi boards' cells
  std::string bingo;     // hall host : open
  std::string old_maid;  // per table: state (host)
  std::set<std::uint32_t> players;
  int player_count;
  bool operator==(const LoungeView&) const = default;
};

void PrintTo(const LoungeView& v, std::ostream* os) {
  *os << "{reversi " << v.reversi << " boards " << v.boards << " bingo " << v.bingo << " old maid " << v.old_maid << " players";
  for (std::uint32_t id : v.players) *os << ' ' << id;
  *os << " count " << v.player_count << '}';
}

LoungeView view_of(TableClient& c) {
  LoungeView v{};
  std::ostringstream reversi, boards, old_maid;
  for (int t = 0; t < kReversiTables; ++t) {
    reversi << '[' << c.ctx.sp.table_state[t];
    for (int s = 0; s < 2; ++s)
      reversi << ' ' << sjis::to_utf8(c.ctx.sp.seat_name_text(t, s)) << '(' << c.tables.holder(t, s) << ')';
    reversi << ']';
    for (int y = 0; y < kBoardSize; ++y)
      for (int x = 0; x < kBoardSize; ++x) boards << c.ctx.sp.cell(x, y, t);
    boards << ' ';
  }
  for (int t = 1; t <= kOldMaidTables; ++t)
    old_maid << c.ctx.sp.old_maid_table_state[t - 1] << '(' << c.games.old_maid().table_host(t) << ')';
  v.reversi = reversi.str();
  v.boards = boards.str();
  v.old_maid = old_maid.str();
  v.bingo = std::to_string(c.games.bingo().hall_host()) + ":" + std::to_string(c.ctx.sp.bingo_open);
  for (int i = 0; i < kPlayerSlots; ++i)
    if (const auto& e = c.players.slot(i)) v.players.insert(e->dpid);
  v.player_count = c.ctx.player_count;
  return v;
}

TableClient& client(Bus& bus, std::uint32_t id) {
  for (auto& c : bus.clients)
    if (c->ctx.own_dpid == id) return *c;
  throw std::out_of_range("no such client");
}

// The Old Maid and Bingo parts of the lobby and the table screens.
void open_old_maid_table(TableClient& c, int table) {
  c.ctx.selected_row = table;
  c.games.lobby().handovers().open_old_maid_table();
}
void leave_old_maid_table(TableClient& c) {
  c.games.screens().pointer_moved(300, 176);
  c.games.screens().button_released(MouseButton::Left, 300, 176);
}
void enter_bingo_hall(TableClient& c) {
  c.ctx.selected_row = 1;
  c.ctx.menu_open = true;
  c.games.lobby().handovers().enter_bingo_hall();
}
void leave_bingo_hall(TableClient& c) { c.games.bingo_screen().mouse_up(kScreenBingo, MouseButton::Left, 430, 260); }

// Hal hosts the session, Rae and Eve are in the lounge. What `setup` does
// reaches everybody; then a player acts, and Nat joins before anybody has
// had that player's messages: the host's tables for Nat show them only if
// the host sent them itself.
struct Scenario {
  const char* what;
  std::function<void(Bus&)> setup;
  std::function<void(Bus&)> act;
  // A client answering what it has just been handed (nullptr: nobody does).
  std::function<void(Bus&, std::uint32_t from, const StatePacket&)> react;
  // Rae leaves the session after her messages, without having greeted Nat
  // (she froze as Nat joined and the session dropped her).
  bool rae_leaves_unannounced;
  // What Nat (and so everybody) must show in the end.
  std::function<void(const LoungeView&)> expect;
  // Hal greets Zed, admitted just before Nat, only after Nat's admission:
  // its tables for Zed, made before the act, reach Nat ahead of its own.
  bool zed_greeted_after_nat_admitted = false;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.what; }

// One run of a scenario: the lounge up to Nat's join, with what was done
// just before and everybody's greetings of Nat on their way.
struct JoinedLounge {
  Bus bus;
  const Scenario& scenario;

  explicit JoinedLounge(const Scenario& s) : scenario(s) {
    bus.add(kHal, "Hal");
    bus.add(kRae, "Rae");
    bus.add(kEve, "Eve");
    for (auto& c : bus.clients) c->ctx.player_count = 3;
    s.setup(bus);
    bus.deliver();
    const std::vector<StatePacket> greeting_of_zed = host_tables_for(kZed);
    s.act(bus);
    const auto sent_before_join = static_cast<std::ptrdiff_t>(bus.queue.size());
    TableClient& nat = bus.join(kNat, "Nat");
    nat.ctx.player_count = 4;  // as the session counts them for it
    if (s.rae_leaves_unannounced) {
      // Her greetings of Nat never go out.
      const auto greetings = bus.queue.begin() + sent_before_join;
      bus.queue.erase(std::remove_if(greetings, bus.queue.end(), [](const auto& q) { return q.first == kRae; }),
                      bus.queue.end());
    }
    if (s.zed_greeted_after_nat_admitted)
      for (auto p = greeting_of_zed.rbegin(); p != greeting_of_zed.rend(); ++p) bus.queue.emplace_front(kHal, *p);
  }

  // Hal's state sync and seat holders for a newcomer, as they stand now.
  std::vector<StatePacket> host_tables_for(std::uint32_t newcomer) {
    TableClient& hal = client(bus, kHal);
    StatePacket sync = hal.ctx.sp;
    sync.type = MSG_STATE_SYNC;
    StatePacket tables = hal.ctx.sp;
    hal.tables.write_holders(tables);
    tables.type = MSG_SEAT_HOLDERS;
    sync.param1 = tables.param1 = static_cast<std::int32_t>(newcomer);
    return {sync, tables};
  }

  // Hands every other client the next message of `sender` (once Rae has no
  // more and leaves, the session's word of it). False when `sender` has
  // nothing waiting: the order asked for is not one the session can make.
  bool deliver_next_of(std::uint32_t sender) {
    auto& q = bus.queue;
    const auto next = std::find_if(q.begin(), q.end(), [&](const auto& m) { return m.first == sender; });
    if (next == q.end()) {
      if (sender != kRae || !scenario.rae_leaves_unannounced) return false;
      bus.vanish(client(bus, kRae));
      return true;
    }
    const auto [from, packet] = *next;
    q.erase(next);
    for (auto& c : bus.clients)
      if (c->ctx.own_dpid != from) c->receive(packet, from);
    if (scenario.react) scenario.react(bus, from, packet);
    return true;
  }
};

// The senders of what arrives after the join, in the order it was sent:
// each order the session may deliver is a rearrangement of these that keeps
// every sender's own messages in their order.
std::vector<std::uint32_t> senders_in_send_order(const Scenario& s) {
  JoinedLounge run(s);
  std::vector<std::uint32_t> senders;
  auto deliver_all = [&] {
    while (!run.bus.queue.empty()) {
      senders.push_back(run.bus.queue.front().first);
      run.deliver_next_of(senders.back());
    }
  };
  deliver_all();
  if (s.rae_leaves_unannounced) {
    // Her leaving, and what the others answer it with.
    senders.push_back(kRae);
    run.deliver_next_of(kRae);
    deliver_all();
  }
  return senders;
}

std::string order_text(const std::vector<std::uint32_t>& order) {
  static const char* const kNames[] = {"", "Hal", "Rae", "Eve"};
  std::string text;
  for (std::uint32_t id : order) text += std::string(text.empty() ? "" : " ") + kNames[id];
  return text;
}

class JoinOrder : public ::testing::TestWithParam<Scenario> {};

TEST_P(JoinOrder, EveryClientEndsWithTheSameLoungeWhateverTheOrder) {
  const Scenario& s = GetParam();
  std::vector<std::uint32_t> order = senders_in_send_order(s);
  std::sort(order.begin(), order.end());
  int orders = 0;
  do {
    JoinedLounge run(s);
    if (!std::all_of(order.begin(), order.end(), [&](std::uint32_t id) { return run.deliver_next_of(id); }))
      continue;  // a message that answers one not yet delivered
    ++orders;
    SCOPED_TRACE("messages from " + order_text(order));
    ASSERT_TRUE(run.bus.queue.empty());
    const LoungeView nat = view_of(client(run.bus, kNat));
    s.expect(nat);
    for (auto& c : run.bus.clients) EXPECT_EQ(view_of(*c), nat) << "client " << c->ctx.own_dpid;
    if (HasFailure()) return;  // one order that fails tells enough
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_GT(orders, 1);
}

// Reversi table t (0-based) as every client must show it.
std::string reversi_table(const LoungeView& v, int t) {
  std::istringstream tables(v.reversi);
  std::string table;
  for (int i = 0; i <= t; ++i) std::getline(tables, table, ']');
  return table + "]";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, JoinOrder,
    ::testing::Values(
        Scenario{"a waiting player gives up her seat",
                 [](Bus& bus) { client(bus, kRae).reserve(4); },
                 [](Bus& bus) { client(bus, kRae).cancel(4); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(reversi_table(v, 3), "[0 (0) (0)]"); }},
        Scenario{"a player takes a free seat", [](Bus&) {},
                 [](Bus& bus) { client(bus, kRae).reserve(2); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(reversi_table(v, 1), "[1 Rae(2) (0)]"); }},
        Scenario{"a player takes the second seat and starts the game",
                 [](Bus& bus) { client(bus, kEve).reserve(3); },
                 [](Bus& bus) { client(bus, kRae).reserve(3); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(reversi_table(v, 2), "[2 Eve(3) Rae(2)]"); }},
        Scenario{"a player leaves her game, which ends it",
                 [](Bus& bus) {
                   client(bus, kEve).reserve(1);
                   bus.deliver();
                   client(bus, kRae).reserve(1);
                 },
                 [](Bus& bus) { client(bus, kRae).click_leave(); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(reversi_table(v, 0), "[0 Eve(0) Rae(0)]"); }},
        // Eve sees the seat freed and takes it at once: her claim comes
        // after Rae's cancel, but may come before Rae's announce.
        Scenario{"a seat given up is taken by another player",
                 [](Bus& bus) { client(bus, kRae).reserve(4); },
                 [](Bus& bus) { client(bus, kRae).cancel(4); },
                 [](Bus& bus, std::uint32_t from, const StatePacket& p) {
                   if (from == kRae && p.type == MSG_CANCEL) client(bus, kEve).reserve(4);
                 },
                 false, [](const LoungeView& v) { EXPECT_EQ(reversi_table(v, 3), "[1 Eve(3) (0)]"); }},
        Scenario{"a waiting player gives up her seat and leaves the lounge",
                 [](Bus& bus) { client(bus, kRae).reserve(4); },
                 [](Bus& bus) { client(bus, kRae).cancel(4); }, nullptr, true,
                 [](const LoungeView& v) {
                   EXPECT_EQ(reversi_table(v, 3), "[0 (0) (0)]");
                   EXPECT_EQ(v.players, (std::set<std::uint32_t>{kHal, kEve, kNat}));
                   EXPECT_EQ(v.player_count, 3);
                 }},
        Scenario{"the Bingo hall's host closes it", [](Bus& bus) { enter_bingo_hall(client(bus, kRae)); },
                 [](Bus& bus) { leave_bingo_hall(client(bus, kRae)); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(v.bingo, "0:0"); }},
        // Rae's request to enter reaches Nat after the host's tables and
        // before Eve's greeting, which tells Nat who hosts the hall.
        Scenario{"a player enters the Bingo hall as its host greets Nat",
                 [](Bus& bus) { enter_bingo_hall(client(bus, kEve)); },
                 [](Bus& bus) { enter_bingo_hall(client(bus, kRae)); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(v.bingo, "3:1"); }},
        // Nat learns of the hall from the host's tables alone; it closes for
        // everybody when its host goes and nobody else is in it.
        Scenario{"the Bingo hall's host leaves the lounge without greeting Nat",
                 [](Bus& bus) { enter_bingo_hall(client(bus, kRae)); }, [](Bus&) {}, nullptr, true,
                 [](const LoungeView& v) { EXPECT_EQ(v.bingo, "0:0"); }},
        Scenario{"the Bingo hall's host leaves without greeting Nat and a player in it takes over",
                 [](Bus& bus) {
                   enter_bingo_hall(client(bus, kRae));
                   bus.deliver();
                   enter_bingo_hall(client(bus, kEve));
                 },
                 [](Bus&) {}, nullptr, true, [](const LoungeView& v) { EXPECT_EQ(v.bingo, "3:1"); }},
        Scenario{"an Old Maid table's host closes it",
                 [](Bus& bus) { open_old_maid_table(client(bus, kRae), 2); },
                 [](Bus& bus) { leave_old_maid_table(client(bus, kRae)); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(v.old_maid, "0(0)0(0)0(0)0(0)0(0)"); }},
        // The host's own message may reach Nat although the host's tables,
        // made after it, show it already: handled again right after them,
        // it changes nothing there.
        Scenario{"the host moves in its game",
                 [](Bus& bus) {
                   client(bus, kHal).reserve(1);
                   bus.deliver();
                   client(bus, kEve).reserve(1);
                 },
                 [](Bus& bus) { client(bus, kHal).click_cell(5, 4); }, nullptr, false,
                 [](const LoungeView& v) {
                   EXPECT_EQ(reversi_table(v, 0), "[2 Hal(1) Eve(3)]");
                   EXPECT_EQ(v.boards.substr(0, 64),
                             "00000000"
                             "00000000"
                             "00000000"
                             "00021000"
                             "00011100"
                             "00000000"
                             "00000000"
                             "00000000");
                 }},
        Scenario{"the host opens an Old Maid table", [](Bus&) {},
                 [](Bus& bus) { open_old_maid_table(client(bus, kHal), 3); }, nullptr, false,
                 [](const LoungeView& v) { EXPECT_EQ(v.old_maid, "0(0)0(0)1(1)0(0)0(0)"); }},
        // Everybody had Rae's cancel before Nat was admitted, so Nat gets it
        // only through Hal's tables for Nat; those for Zed still seat her.
        Scenario{"the host's tables for an earlier newcomer reach Nat first",
                 [](Bus& bus) { client(bus, kRae).reserve(4); },
                 [](Bus& bus) {
                   client(bus, kRae).cancel(4);
                   bus.deliver();
                 },
                 nullptr, false, [](const LoungeView& v) { EXPECT_EQ(reversi_table(v, 3), "[0 (0) (0)]"); }, true}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
}  // namespace tarvik
