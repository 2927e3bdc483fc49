#pragma once
// Several clients in one process, each the program's core (the games wired
// as the window wires them, behind the real receive side), joined by an
// in-memory bus that delivers each broadcast to every other client in one
// order, as the session does. Window calls are recorded per client.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "games/games.h"
#include "net/player_table.h"
#include "net/receiver.h"
#include "net/sjis.h"
#include "support/fake_window.h"

namespace tarvik::testing {

class Bus;

class TableClient {
 public:
  TableClient(Bus& bus, std::uint32_t id, const std::string& name);

  // A message as the session delivers it: through the real dispatch, with
  // its marker, acceptance and sender checks.
  void receive(const StatePacket& p, std::uint32_t sender) { receiver.handle(sender, p.bytes()); }

  // The lobby's part: pick a row and its menu item.
  void reserve(int table) {
    ctx.sel_row = table;
    ctx.menu_open = 1;
    games.lobby().handovers().o_yoyaku();
  }
  void cancel(int table) {
    ctx.sel_row = table;
    ctx.menu_open = 1;
    games.lobby().handovers().o_y_can();
  }
  void spectate(int table) {
    ctx.sel_row = table;
    games.lobby().handovers().spectate();
  }
  // A click at the centre of cell (x, y) of the table screen.
  void click(int x, int y) { tables.mouse_up(ctx.sp.screen, MouseButton::Left, x, y); }
  void click_cell(int x, int y) { click(34 * x + 4 + 17, 34 * y + 4 + 17); }
  void click_pass() { click(300, 110); }
  void click_leave() { click(300, 260); }

  // The texts of the message boxes shown so far.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& b : win.boxes) texts.push_back(b.text);
    return texts;
  }

  Bus& bus;
  FakeWindow win;
  Context ctx{win};
  PlayerTable players;
  Receiver receiver{ctx, players};
  Games games{ctx, receiver};
  ReversiRules& rules = games.reversi_rules();
  ReversiTables& tables = games.reversi();
};

class Bus {
 public:
  // A client that knows every client already on the bus, and is known by them.
  TableClient& add(std::uint32_t id, const std::string& name) {
    clients.push_back(std::make_unique<TableClient>(*this, id, name));
    TableClient& c = *clients.back();
    for (auto& other : clients) {
      if (other.get() == &c) continue;
      other->players.add(id, c.ctx.own_name);
      c.players.add(other->ctx.own_dpid, other->ctx.own_name);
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
  std::vector<std::unique_ptr<TableClient>> clients;
  std::deque<std::pair<std::uint32_t, StatePacket>> queue;
};

inline TableClient::TableClient(Bus& b, std::uint32_t id, const std::string& name) : bus(b) {
  ctx.own_dpid = id;
  ctx.own_name = sjis::from_utf8(name);
  ctx.sp.set_name(ctx.own_name);
  ctx.sp.marker = kMarker;
  ctx.input_ready = 1;
  players.add(id, ctx.own_name);
  receiver.lobby_opened();
  win.on_send = [this](const StatePacket& packet) {
    bus.queue.emplace_back(ctx.own_dpid, packet);
    return 0;
  };
}

}  // namespace tarvik::testing
