#pragma once
// Several Reversi clients in one process, joined by an in-memory bus that
// delivers each broadcast to every other client in one order, as the session
// does. Window calls are recorded per client.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/fake_window.h"
#include "net/sjis.h"
#include "reversi/reversi_rules.h"
#include "reversi/reversi_tables.h"

namespace tarvik::testing {

class Bus;

class TableClient {
 public:
  TableClient(Bus& bus, std::uint32_t id, const std::string& name);

  // The dispatch of the table messages, with the marker check.
  void receive(const StatePacket& p, std::uint32_t sender);

  // The lobby's part: pick a row and its menu item.
  void reserve(int table) {
    ctx.sel_row = table;
    ctx.menu_open = 1;
    tables.o_yoyaku();
  }
  void spectate(int table) {
    ctx.sel_row = table;
    ctx.sp.screen = table;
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
  ReversiRules rules{ctx};
  ReversiTables tables{ctx, rules};
};

class Bus {
 public:
  TableClient& add(std::uint32_t id, const std::string& name) {
    clients.push_back(std::make_unique<TableClient>(*this, id, name));
    return *clients.back();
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
  for (int t = 0; t < 5; ++t) rules.o_c(t);
  tables.msg_c = [this] { win.chat_clear(); };
  tables.fn_caption = [this] { win.set_caption(""); };
  rules.points_changed = [this] { win.set_caption(""); };
  win.on_send = [this](const StatePacket& packet) {
    bus.queue.emplace_back(ctx.own_dpid, packet);
    return 0;
  };
}

inline void TableClient::receive(const StatePacket& p, std::uint32_t sender) {
  if (p.marker != kMarker) return;
  switch (p.type) {
    case MSG_RESERVE: tables.on_reserve(p, sender); break;
    case MSG_GAME_START: tables.on_game_start(p, sender); break;
    case MSG_CANCEL: tables.on_cancel(p, sender); break;
    case MSG_MOVE: tables.on_move(p, sender); break;
    case MSG_PASS: tables.on_pass(p, sender); break;
    case MSG_LEAVE: tables.on_leave(p, sender); break;
    default: break;
  }
}

}  // namespace tarvik::testing
