#pragma once
// Several Reversi clients in one process, joined by an in-memory bus that
// delivers each broadcast to every other client in one order, as the session
// does. Window calls are recorded per client.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/sjis.h"
#include "reversi/reversi_rules.h"
#include "reversi/reversi_tables.h"

namespace tarvik::testing {

class Bus;

class TableClient : public WindowPort {
 public:
  TableClient(Bus& bus, std::uint32_t id, const std::string& name);

  int send(const StatePacket& packet) override;
  void redraw() override { ++redraws; }
  void sound(int n) override { sounds.push_back(n); }
  void set_caption(const std::string&) override { ++captions; }
  void set_side_values(const std::string&, const std::string&) override {}
  void chat_append(const std::string&) override {}
  void chat_clear() override { ++chat_clears; }
  MsgAnswer message_box(const std::string& text, const std::string&, MsgIcon,
                        MsgButtons) override {
    boxes.push_back(text);
    return answer;
  }
  void process_events() override {}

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

  Bus& bus;
  Context ctx{*this};
  ReversiRules rules{ctx};
  ReversiTables tables{ctx, rules};
  int redraws = 0, captions = 0, chat_clears = 0;
  std::vector<int> sounds;
  std::vector<std::string> boxes;
  MsgAnswer answer = MsgAnswer::Ok;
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
  tables.msg_c = [this] { chat_clear(); };
  tables.fn_caption = [this] { set_caption(""); };
  rules.points_changed = [this] { set_caption(""); };
}

inline int TableClient::send(const StatePacket& packet) {
  bus.queue.emplace_back(ctx.own_dpid, packet);
  return 0;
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
