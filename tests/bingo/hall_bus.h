// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bingo clients in one process, each a hall with its own generator behind the
// real receive side, joined by an
// in-memory bus that delivers each broadcast to every other client in one
// order, as the session does. Clocks tick only when a test says so.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bingo/bingo_hall.h"
#include "bingo/bingo_screen.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "wire/system_message.h"
#include "record/sjis.h"
#include "support/fake_window.h"

namespace tarvik::testing {

class HallBus;

struct HallClient {
  HallClient(HallBus& bus, std::uint32_t id, std::uint64_t seed);

  // The lobby's "参加" on the Bingo page.
  void enter() {
    ctx.selected_row = 1;
    ctx.menu_open = true;
    hall.enter_hall();
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) hall.clock_tick();
  }
  void click(int x, int y, MouseButton b = MouseButton::Left) { screen.mouse_up(kScreenBingo, b, x, y); }
  void click_leave() { click(430, 260); }
  int stage() const { return ctx.sp.bingo_stage; }
  bool in_hall() const { return ctx.sp.screen == kScreenBingo; }
  bool same_balls(const HallClient& o) const {
    return std::memcmp(ctx.sp.bingo_balls, o.ctx.sp.bingo_balls, sizeof ctx.sp.bingo_balls) == 0;
  }
  // A system message of the session, as the receive side gets it.
  void system(std::uint32_t kind, std::uint32_t id) {
    std::uint32_t words[3] = {kind, 0, id};
    receiver.handle(net::DPID_SYSMSG, {reinterpret_cast<const std::uint8_t*>(words), sizeof words});
  }
  void receive(const StatePacket& p, std::uint32_t from) { receiver.handle(from, p.bytes()); }

  HallBus& bus;
  FakeWindow win;
  Context ctx{win};
  PlayerTable players;
  Receiver receiver{ctx, players};
  Random rng;
  BingoHall hall{ctx, rng};
  BingoScreen screen{ctx, hall};
};

class HallBus {
 public:
  // Every client knows every other one.
  HallClient& add(std::uint32_t id, std::uint64_t seed = 0) {
    clients.push_back(std::make_unique<HallClient>(*this, id, seed ? seed : id));
    HallClient& c = *clients.back();
    for (auto& o : clients) {
      o->players.add(id, "");
      c.players.add(o->ctx.own_dpid, "");
    }
    return c;
  }
  // Delivers everything sent so far, and what that causes, in send order.
  void deliver() {
    while (!queue.empty()) {
      auto [from, packet] = queue.front();
      queue.pop_front();
      for (auto& c : clients)
        if (c->ctx.own_dpid != from) c->receive(packet, from);
    }
  }
  // Ticks every client in the hall once, delivering after each.
  void tick_all(int n = 1) {
    for (int i = 0; i < n; ++i)
      for (auto& c : clients) {
        c->tick();
        deliver();
      }
  }
  // The session reports a client gone to everybody else; what it sent and
  // nobody has had yet is lost with it.
  void vanish(std::uint32_t id) {
    std::erase_if(queue, [id](const auto& q) { return q.first == id; });
    std::erase_if(clients, [id](const auto& c) { return c->ctx.own_dpid == id; });
    for (auto& c : clients) c->system(net::DPSYS_DESTROYPLAYERORGROUP, id);
  }
  std::vector<std::unique_ptr<HallClient>> clients;
  std::deque<std::pair<std::uint32_t, StatePacket>> queue;
};

inline HallClient::HallClient(HallBus& b, std::uint32_t id, std::uint64_t seed) : bus(b), rng(seed) {
  ctx.own_dpid = id;
  ctx.own_name = "p" + std::to_string(id);
  ctx.sp.set_name(ctx.own_name);
  ctx.sp.marker = kMarker;
  ctx.input_ready = true;
  hall.register_with(receiver);
  win.on_send = [this](const StatePacket& packet) {
    bus.queue.emplace_back(ctx.own_dpid, packet);
    return 0;
  };
}

}  // namespace tarvik::testing
