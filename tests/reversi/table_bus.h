// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several clients in one process, each the program's core (the games wired
// as the window wires them, behind the real receive side), joined by an
// in-memory bus that delivers each broadcast to every other client in one
// order, as the session does. Window calls are recorded per client.
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "games/games.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "wire/system_message.h"
#include "record/sjis.h"
#include "support/fake_window.h"

namespace tarvik::testing {

class Bus;

class TableClient {
 public:
  // The session's host opens the lounge and starts the tables; any other
  // client waits for the host's tables.
  TableClient(Bus& bus, std::uint32_t id, const std::string& name, bool host);

  // A message as the session delivers it: through the real dispatch, with
  // its marker, acceptance and sender checks; then the frames it started.
  void receive(const StatePacket& p, std::uint32_t sender) {
    receiver.handle(sender, p.bytes());
    frames();
  }
  // A system message of the session about player id.
  void system(std::uint32_t kind, std::uint32_t id) {
    std::uint8_t bytes[12] = {};
    std::memcpy(bytes, &kind, 4);
    std::memcpy(bytes + 8, &id, 4);
    receiver.handle(net::DPID_SYSMSG, bytes);
    frames();
  }
  // The window's event loop runs the timeline to its end.
  void frames() { win.run_frames(ctx.timeline); }

  // The lobby's part: pick a row and its menu item.
  void reserve(int table) {
    ctx.selected_row = table;
    ctx.menu_open = true;
    games.lobby().handovers().reserve_reversi_seat();
    frames();
  }
  void cancel(int table) {
    ctx.selected_row = table;
    ctx.menu_open = true;
    games.lobby().handovers().cancel_reversi_reservation();
    frames();
  }
  void watch_table(int table) {
    ctx.selected_row = table;
    games.lobby().handovers().watch_reversi();
    frames();
  }
  // A click at the centre of cell (x, y) of the table screen.
  void click(int x, int y) {
    screen.mouse_up(ctx.sp.screen, MouseButton::Left, x, y);
    frames();
  }
  // A click as the window makes it: judged when it is made, handled later
  // (see held_clicks), and only while input_ready.
  void window_click(int x, int y) {
    if (ctx.input_ready) held_clicks.push_back(games.action_for_release(MouseButton::Left, x, y));
  }
  void run_held_clicks() {
    auto clicks = std::move(held_clicks);
    held_clicks.clear();
    for (auto& c : clicks) {
      c();
      frames();
    }
  }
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
  ReversiScreen& screen = games.reversi_screen();
  // Releases made while a message was handled, waiting for it to end.
  std::vector<std::function<void()>> held_clicks;
};

class Bus {
 public:
  // A client that knows every client already on the bus, and is known by
  // them. The first one hosts the session; the others joined before the
  // test began and have had the host's tables (its state sync and seat
  // holders).
  TableClient& add(std::uint32_t id, const std::string& name) {
    const bool host = clients.empty();
    clients.push_back(std::make_unique<TableClient>(*this, id, name, host));
    TableClient& c = *clients.back();
    for (auto& other : clients) {
      if (other.get() == &c) continue;
      other->players.add(id, c.ctx.own_name);
      c.players.add(other->ctx.own_dpid, other->ctx.own_name);
    }
    if (!host) {
      TableClient& h = *clients.front();
      StatePacket sync = h.ctx.sp;
      sync.type = MSG_STATE_SYNC;
      sync.param1 = static_cast<std::int32_t>(id);
      c.receive(sync, h.ctx.own_dpid);
      StatePacket tables = h.ctx.sp;
      h.tables.write_holders(tables);
      tables.type = MSG_SEAT_HOLDERS;
      tables.param1 = static_cast<std::int32_t>(id);
      c.receive(tables, h.ctx.own_dpid);
    }
    return c;
  }
  // A newcomer joins as on the session: every client present hears of it
  // from the session and greets it (announce; the host also sends its state
  // sync and its tables), all of which waits in the queue. The newcomer
  // learns who the others are from their announces.
  TableClient& join(std::uint32_t id, const std::string& name) {
    clients.push_back(std::make_unique<TableClient>(*this, id, name, false));
    TableClient& c = *clients.back();
    for (auto& other : clients)
      if (other.get() != &c) other->system(net::DPSYS_CREATEPLAYERORGROUP, id);
    return c;
  }
  // The client's program ends: the session tells everybody else.
  void vanish(TableClient& gone) {
    const std::uint32_t id = gone.ctx.own_dpid;
    std::erase_if(clients, [&](const auto& c) { return c.get() == &gone; });
    for (auto& c : clients) c->system(net::DPSYS_DESTROYPLAYERORGROUP, id);
  }
  TableClient& host() { return *clients.front(); }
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
    for (auto& c : clients)
      if (c->ctx.own_dpid != from) c->receive(packet, from);
  }
  std::vector<std::unique_ptr<TableClient>> clients;
  std::deque<std::pair<std::uint32_t, StatePacket>> queue;
};

inline TableClient::TableClient(Bus& b, std::uint32_t id, const std::string& name, bool host)
    : bus(b) {
  ctx.own_dpid = id;
  ctx.hosts_session = host ? 1 : 0;
  ctx.own_name = sjis::from_utf8(name);
  ctx.sp.set_name(ctx.own_name);
  ctx.sp.marker = kMarker;
  ctx.input_ready = true;
  players.add(id, ctx.own_name);
  receiver.lobby_opened();
  win.on_send = [this](const StatePacket& packet) {
    bus.queue.emplace_back(ctx.own_dpid, packet);
    return 0;
  };
}

}  // namespace tarvik::testing
