// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several Old Maid clients in one process, each the program's core (the
// games wired as the window wires them, behind the real receive side),
// joined by an in-memory bus that delivers every broadcast to every other
// client in one order, as the session does.
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "games/games.h"
#include "support/fake_window.h"
#include "record/message_types.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "wire/system_message.h"
#include "record/sjis.h"

namespace tarvik::testing {

// The scripted window, which also notes input_ready at each pass of the
// event loop between frames and can run something there, as a click during
// a flight would.
class FlightWindow : public FakeWindow {
 public:
  const Context* ctx = nullptr;
  std::vector<bool> input_seen;
  std::function<void()> during_events;
  void between_frames() override {
    FakeWindow::between_frames();
    if (ctx) input_seen.push_back(ctx->input_ready);
    if (during_events) during_events();
  }
};

class MaidBus;

// The local state of a client's table, for before-and-after comparisons.
struct LocalState {
  bool host, seat_data, seated, over;
  int own_seat;
  TurnPhase own_phase;
  int table;
  TurnPhase turn_phase;
  std::uint32_t holders[4];
  bool operator==(const LocalState&) const = default;
};

class MaidClient {
 public:
  MaidClient(MaidBus& bus, std::uint32_t id, const std::string& name, std::uint64_t seed);

  // The lobby's "参加" on row t of the Old Maid page.
  void open(int t) {
    ctx.selected_row = t;
    games.lobby().handovers().open_old_maid_table();
    frames();
  }
  // Pointer moves and left-button releases through the window's routing.
  void move(int x, int y) {
    router.pointer_moved(x, y);
    frames();
  }
  void click(int x, int y) {
    router.pointer_moved(x, y);
    router.button_released(MouseButton::Left, x, y);
    frames();
  }
  // The window's event loop runs the timeline (a card's flight) to its end.
  void frames() { win.run_frames(ctx.timeline); }
  void sit() { click(300, 48); }
  void start() { click(300, 112); }
  void leave() { click(300, 176); }
  // Slot k of the target hand, inside the band the pointer is measured in.
  void pick(int k) { click(32 + 32 * k, 70 * ctx.sp.old_maid_target + 40); }
  void end_turn() { click(320, 70 * ctx.sp.old_maid_seat_or_turn + 8); }
  void rotate_left() { click(8, 70 * ctx.sp.old_maid_seat_or_turn + 40); }
  void back_to_waiting() { click(300, 48); }

  std::vector<int> hand(int seat) const {
    std::vector<int> h;
    for (int j = 0; j < hand_size(ctx.sp, seat); ++j) h.push_back(ctx.sp.old_maid_card(j, seat));
    return h;
  }
  bool same_cards(const StatePacket& other) const {
    return std::memcmp(ctx.sp.old_maid_cards, other.old_maid_cards, sizeof other.old_maid_cards) == 0;
  }
  LocalState local() const {
    LocalState s{tables.hosts_table, tables.knows_seats, tables.seated, tables.game_over,
                 tables.own_seat, tables.own_phase, tables.table(), tables.turn_phase(), {}};
    for (int i = 0; i < 4; ++i) s.holders[i] = tables.holder(i);
    return s;
  }
  std::uint32_t id() const { return ctx.own_dpid; }

  MaidBus& bus;
  FlightWindow win;
  Context ctx{win};
  PlayerTable players;
  Receiver receiver{ctx, players};
  Random rng;
  Games games{ctx, receiver, rng};
  OldMaidTables& tables = games.old_maid();
  OldMaidScreen& screen = games.old_maid_screen();
  ScreenRouter& router = games.screens();
};

class MaidBus {
 public:
  MaidClient& add(std::uint32_t id, const std::string& name, std::uint64_t seed = 1) {
    clients.push_back(std::make_unique<MaidClient>(*this, id, name, seed));
    MaidClient& c = *clients.back();
    for (auto& o : clients) {
      if (o.get() == &c) continue;
      o->players.add(id, "");
      c.players.add(o->id(), "");
    }
    return c;
  }
  // Runs before each delivery to each client; a check of what it holds.
  std::function<void(MaidClient& to, std::uint32_t from, const StatePacket& p)> before_delivery;
  // Runs after each delivery to each client.
  std::function<void(MaidClient& to, std::uint32_t from, const StatePacket& p)> after_delivery;

  // Delivers everything sent so far, and what that causes, in send order.
  void deliver() {
    do deliver_one();
    while (!queue.empty());
  }
  // Delivers the first message waiting, once every client's frames have run.
  void deliver_one() {
    for (auto& c : clients) c->frames();
    if (queue.empty()) return;
    auto [from, packet] = queue.front();
    queue.pop_front();
    for (auto& c : clients) {
      if (c->id() == from) continue;
      if (before_delivery) before_delivery(*c, from, packet);
      c->receiver.handle(from, packet.bytes());
      c->frames();
      if (after_delivery) after_delivery(*c, from, packet);
    }
  }
  // The session reports a player gone to everybody else.
  void vanish(MaidClient& gone) {
    const std::uint32_t id = gone.id();
    std::erase_if(queue, [id](const auto& q) { return q.first == id; });
    std::vector<std::uint8_t> m(12, 0);
    const std::uint32_t kind = net::DPSYS_DESTROYPLAYERORGROUP;
    std::memcpy(m.data(), &kind, 4);
    std::memcpy(m.data() + 8, &id, 4);
    std::erase_if(clients, [id](const auto& c) { return c->id() == id; });
    for (auto& c : clients) {
      c->receiver.handle(net::DPID_SYSMSG, m);
      c->frames();
    }
  }
  MaidClient& by_id(std::uint32_t id) {
    for (auto& c : clients)
      if (c->id() == id) return *c;
    throw std::out_of_range("no such client");
  }

  std::vector<std::unique_ptr<MaidClient>> clients;
  std::deque<std::pair<std::uint32_t, StatePacket>> queue;
};

inline MaidClient::MaidClient(MaidBus& b, std::uint32_t id, const std::string& name, std::uint64_t seed)
    : bus(b), rng(seed) {
  ctx.own_dpid = id;
  ctx.own_name = sjis::from_utf8(name);
  ctx.sp.set_name(ctx.own_name);
  ctx.sp.marker = kMarker;
  ctx.input_ready = true;
  win.ctx = &ctx;
  win.on_send = [this](const StatePacket& packet) {
    bus.queue.emplace_back(ctx.own_dpid, packet);
    return 0;
  };
}

}  // namespace tarvik::testing
