// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary messages (any size, any type, any sender, known or not)
// into one client's receive handling, as its session would deliver them.
//
// The games are registered as the program registers them, so their handling
// of the values in a message is fuzzed too.
//
// Input: the local state in 3 bytes (host flag and, on an Old Maid screen,
// this client's table: opened or entered, seated, started; elsewhere
// whether it enters the Bingo hall, first with the hall free or taken;
// screen; send result, this client's Reversi seat, colour and turn, and
// whether, having joined, it still waits for the host's tables), then
// messages, each a header of 3 bytes and its payload:
//   byte 0: sender: 0 the session itself, 1..3 known players, 0x7E the hall
//           clock ticks (the payload's size is the number of ticks), 0x7D
//           this client opens an Old Maid table from the lobby (the table
//           from the payload's first byte), else unknown; the top bit makes
//           the payload a whole record (cut or padded)
//   byte 1-2: payload size, little-endian
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "games/games.h"
#include "record/context.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "record/state_packet.h"
#include "record/window_port.h"

namespace {

class NullWindow : public tarvik::WindowPort {
 public:
  int send_result = 0;
  std::size_t chat_bytes = 0;
  int send(const tarvik::StatePacket&) override { return send_result; }
  void redraw() override {}
  void sound(int) override {}
  void set_caption(const std::string& c) override { chat_bytes += c.size(); }
  void set_side_values(const std::string&, const std::string&) override {}
  void chat_append(const std::string& line) override { chat_bytes += line.size(); }
  void chat_clear() override {}
  void message_box(const std::string&, const std::string&, tarvik::MsgIcon, tarvik::MsgButtons,
                   std::function<void(tarvik::MsgAnswer)> answered) override {
    if (answered) answered(tarvik::MsgAnswer::Ok);
  }
  void request_frames() override {}
  void start_hall_timers() override {}
};

// The window's event loop: what the games animate runs to its end.
void run_frames(tarvik::Timeline& timeline) {
  while (!timeline.idle() && !timeline.waiting()) timeline.advance();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  NullWindow win;
  tarvik::Context ctx(win);
  tarvik::PlayerTable players;
  tarvik::Receiver receiver(ctx, players);
  tarvik::Random rng(data[0]);
  tarvik::Games games(ctx, receiver, rng);
  ctx.own_name = "me";
  ctx.own_dpid = 1;
  ctx.room_title = "room";
  ctx.hosts_session = data[0] & 1;
  ctx.sp.screen = data[1] % 12;
  ctx.sp.marker = tarvik::kMarker;
  win.send_result = (data[2] & 1) ? -1 : 0;
  for (std::uint32_t id = 1; id <= 3; ++id) players.add(id, "known");
  ctx.player_count = 3;
  receiver.lobby_opened();
  if (!ctx.hosts_session && !((data[2] >> 4) & 1)) {
    // It has had the host's state sync (the state it has already).
    tarvik::StatePacket sync = ctx.sp;
    sync.type = tarvik::MSG_STATE_SYNC;
    sync.param1 = static_cast<std::int32_t>(ctx.own_dpid);
    receiver.handle(2, sync.bytes());
  }
  ctx.input_ready = true;
  tarvik::ReversiRules& rules = games.reversi_rules();
  rules.seated = (data[2] >> 1) & 1;
  rules.own_colour = 1 + ((data[2] >> 2) & 1);
  rules.own_turn = (data[2] >> 3) & 1;
  // On an Old Maid screen this client has come in through the lobby: it
  // opened the table (its host) or entered an open one, may have sat down,
  // and as host may have started the game.
  if (ctx.sp.screen >= tarvik::kScreenOldMaidFirst) {
    tarvik::OldMaidTables& old_maid = games.old_maid();
    ctx.selected_row = ctx.sp.screen - tarvik::kScreenOldMaidFirst + 1;
    ctx.sp.screen = tarvik::kScreenLobby;
    ctx.sp.old_maid_table_state[ctx.selected_row - 1] = (data[0] >> 1) & 1;
    old_maid.open_table();
    old_maid.knows_seats = old_maid.knows_seats || ((data[0] >> 4) & 1);
    if ((data[0] >> 2) & 1) old_maid.sit_down();
    if ((data[0] >> 3) & 1) old_maid.deal_and_start();
    run_frames(ctx.timeline);
  } else if (data[0] & 2) {
    // Elsewhere it may have entered the Bingo hall.
    ctx.sp.bingo_open = (data[0] >> 2) & 1;
    games.bingo().enter_hall();
  }
  data += 3;
  size -= 3;

  std::vector<std::uint8_t> payload;
  while (size >= 3) {
    const std::uint8_t who = data[0];
    std::size_t len = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
    data += 3;
    size -= 3;
    len = len < size ? len : size;
    payload.assign(data, data + len);
    data += len;
    size -= len;
    if (who == 0x7E) {
      for (std::size_t i = 0; i < len; ++i) games.bingo().clock_tick();
      continue;
    }
    if (who == 0x7D) {
      if (len > 0 && ctx.sp.screen == tarvik::kScreenLobby) {
        ctx.selected_row = payload[0] % tarvik::kOldMaidTables + 1;
        games.old_maid().open_table();
        run_frames(ctx.timeline);
      }
      continue;
    }
    if (who & 0x80) payload.resize(tarvik::kPacketSize, 0);
    const std::uint32_t sender = (who & 0x7F) <= 3 ? (who & 0x7F) : 1000u + (who & 0x7F);
    receiver.handle(sender, payload);
    run_frames(ctx.timeline);
  }
  return 0;
}
