// SPDX-License-Identifier: GPL-3.0-or-later
// Writes seed inputs for receive_fuzz into the folder given: what player 1
// receives while real clients (the games wired as the program wires them,
// joined by an in-memory bus in one delivery order, as the session does)
// play through the moments where a game's host changes: a Bingo hall whose
// host vanishes mid-game, Old Maid tables whose host vanishes waiting and in
// play, and a lobby client opening a table just as the vanished host's
// successor claims it. The messages pass every check, so the fuzzer starts
// from the deep paths (hall lists in 15, seat holders in 19, 11, the claims
// of 10 and 17) and varies them from there.
//
// Usage: receive_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "games/games.h"
#include "record/context.h"
#include "record/message_types.h"
#include "record/state_packet.h"
#include "record/window_port.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "wire/system_message.h"

namespace {

using namespace tarvik;

class Recorder : public WindowPort {
 public:
  std::function<void(const StatePacket&)> on_send;
  int send(const StatePacket& p) override {
    on_send(p);
    return 0;
  }
  void redraw() override {}
  void sound(int) override {}
  void set_caption(const std::string&) override {}
  void set_side_values(const std::string&, const std::string&) override {}
  void chat_append(const std::string&) override {}
  void chat_clear() override {}
  void message_box(const std::string&, const std::string&, MsgIcon, MsgButtons,
                   std::function<void(MsgAnswer)> answered) override {
    if (answered) answered(MsgAnswer::Ok);
  }
  void request_frames() override {}
  void start_hall_timers() override {}
};

struct Client {
  Client(std::uint32_t id, std::uint64_t seed) : rng(seed) {
    ctx.own_dpid = id;
    ctx.own_name = "p" + std::to_string(id);
    ctx.sp.set_name(ctx.own_name);
    ctx.sp.marker = kMarker;
    ctx.room_title = "room";
    ctx.input_ready = true;
  }
  Recorder win;
  Context ctx{win};
  PlayerTable players;
  Receiver receiver{ctx, players};
  Random rng;
  Games games{ctx, receiver, rng};

  void open_table(int t) {
    ctx.selected_row = t;
    games.old_maid().open_table();
    frames();
  }
  // The window's event loop: what the games animate runs to its end.
  void frames() {
    while (!ctx.timeline.idle() && !ctx.timeline.waiting()) ctx.timeline.advance();
  }
};

// Players 1..3; what player 1 receives is written in receive_fuzz's input
// format (see receive_fuzz.cpp), after the 3 bytes of its local state.
class Bus {
 public:
  Bus(const Bus&) = delete;  // the clients' windows hold it
  explicit Bus(std::vector<std::uint8_t> local_state) : stream_(std::move(local_state)) {
    for (std::uint32_t id = 1; id <= 3; ++id) {
      clients_.push_back(std::make_unique<Client>(id, 100 + id));
      Client& c = *clients_.back();
      c.win.on_send = [this, id](const StatePacket& p) { queue_.emplace_back(id, p); };
      for (std::uint32_t other = 1; other <= 3; ++other)
        if (other != id) c.players.add(other, "p" + std::to_string(other));
      c.ctx.player_count = 3;
      c.receiver.lobby_opened();
      // Each joined before the recording and has had a state sync.
      StatePacket sync = c.ctx.sp;
      sync.type = MSG_STATE_SYNC;
      sync.param1 = static_cast<std::int32_t>(id);
      c.receiver.handle(id % 3 + 1, sync.bytes());
    }
  }
  Client& operator[](std::uint32_t id) { return *clients_.at(id - 1); }

  // Player 1's messages so far are not part of the seed (the target's own
  // local state stands for them): delivery starts recording from here.
  void record_from_now() { recording_ = true; }

  void deliver() {
    for (;;) {
      for (auto& c : clients_)
        if (c) c->frames();
      if (queue_.empty()) return;
      auto [from, packet] = queue_.front();
      queue_.pop_front();
      for (auto& c : clients_) {
        if (!c || c->ctx.own_dpid == from) continue;
        if (c->ctx.own_dpid == 1 && recording_) record(0x80 | from, packet.bytes());
        c->receiver.handle(from, packet.bytes());
        c->frames();
      }
    }
  }
  // The session reports a player gone to everybody left.
  void vanish(std::uint32_t id) {
    std::erase_if(queue_, [id](const auto& q) { return q.first == id; });
    std::vector<std::uint8_t> m(12, 0);
    const std::uint32_t kind = net::DPSYS_DESTROYPLAYERORGROUP;
    std::memcpy(m.data(), &kind, 4);
    std::memcpy(m.data() + 8, &id, 4);
    clients_.at(id - 1).reset();
    for (auto& c : clients_) {
      if (!c) continue;
      if (c->ctx.own_dpid == 1 && recording_) record(0, m);
      c->receiver.handle(net::DPID_SYSMSG, m);
      c->frames();
    }
  }
  // Ticks of player 1's hall clock.
  void tick_player_1(int n) {
    for (int i = 0; i < n; ++i) (*this)[1].games.bingo().clock_tick();
    if (recording_) record(0x7E, std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0));
  }
  // Player 1 opens table t from the lobby.
  void player_1_opens(int t) {
    (*this)[1].open_table(t);
    if (recording_) record(0x7D, std::vector<std::uint8_t>{static_cast<std::uint8_t>(t - 1)});
  }
  // A message that no client sent, as player 1 gets it.
  void inject(std::uint32_t from, const StatePacket& p) {
    record(0x80 | from, p.bytes());
    (*this)[1].receiver.handle(from, p.bytes());
    (*this)[1].frames();
  }

  // Seated humans act on what they are asked: pick the first card, end the turn.
  void play_turns(int rounds) {
    for (int r = 0; r < rounds; ++r) {
      deliver();
      for (auto& c : clients_) {
        if (!c) continue;
        OldMaidTables& t = c->games.old_maid();
        if (t.own_phase == TurnPhase::Pick) t.pick_card(0);
        else if (t.own_phase == TurnPhase::Arrange) t.end_turn();
      }
    }
    deliver();
  }

  void write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream_.data()), static_cast<std::streamsize>(stream_.size()));
  }

 private:
  template <typename Bytes>
  void record(std::uint8_t who, const Bytes& bytes) {
    const std::size_t n = bytes.size();
    stream_.push_back(who);
    stream_.push_back(static_cast<std::uint8_t>(n & 0xff));
    stream_.push_back(static_cast<std::uint8_t>(n >> 8));
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  }

  std::vector<std::unique_ptr<Client>> clients_;
  std::deque<std::pair<std::uint32_t, StatePacket>> queue_;
  std::vector<std::uint8_t> stream_;
  bool recording_ = false;
};

// Each recording must get to its moment, or its seed would miss the path.
void expect(bool reached, const char* what) {
  if (reached) return;
  std::fprintf(stderr, "receive_seeds: the recording never got to: %s\n", what);
  std::exit(1);
}

// A claim of table t (0..4) from player 1's point of view: fresh or in use.
StatePacket table_claim(const Client& from, int t, int in_use) {
  StatePacket p = from.ctx.sp;
  p.type = MSG_OLD_MAID_TABLE;
  p.param1 = t;
  p.param2 = in_use;
  p.old_maid_table_state[t] = 1;
  return p;
}

// Player 2 hosts the hall; 1 and 3 enter; the game runs; 3 goes back to the
// lobby and comes again; 2 vanishes mid-game; 1 runs the hall on; 3 claims
// the hall too.
void bingo_host_vanishes(const std::filesystem::path& file) {
  Bus bus({0x06, 0, 0});  // in the hall as a guest (the hall taken)
  bus[2].games.bingo().enter_hall();
  bus.deliver();
  bus[1].games.bingo().enter_hall();
  bus.record_from_now();
  bus.deliver();
  bus[3].games.bingo().enter_hall();
  bus.deliver();
  for (int i = 0; i < 40; ++i) {
    bus[2].games.bingo().clock_tick();
    bus.deliver();
  }
  bus[3].ctx.send_state(MSG_BINGO_LEAVE);
  bus.deliver();
  bus[3].games.bingo().enter_hall();
  bus.deliver();
  bus.vanish(2);
  bus.deliver();
  expect(bus[1].games.bingo().is_hall_host(), "player 1 takes the hall over");
  for (int i = 0; i < 30; ++i) {
    bus.tick_player_1(1);
    bus.deliver();
  }
  StatePacket claim = bus[3].ctx.sp;
  claim.type = MSG_BINGO_OPEN;
  bus.inject(3, claim);
  bus.write(file);
}

// Player 2 opens table 1, 1 and 3 enter and sit; 2 vanishes (waiting, or
// after some turns), and 1, the lowest id seated, runs the table on; 3
// claims it too, fresh and in use.
void old_maid_host_vanishes(bool playing, const std::filesystem::path& file) {
  Bus bus({0x02, 7, 0});  // at table 1, entered as a guest
  bus[2].open_table(1);
  bus.deliver();
  bus[1].open_table(1);
  bus.record_from_now();
  bus.deliver();
  bus[3].open_table(1);
  bus.deliver();
  bus[1].games.old_maid().sit_down();
  bus.deliver();
  bus[3].games.old_maid().sit_down();
  bus.deliver();
  if (playing) {
    bus[2].games.old_maid().deal_and_start();
    bus.play_turns(6);
    expect(bus[1].ctx.sp.old_maid_dealt == 1, "the game runs");
  }
  bus.vanish(2);
  bus.deliver();
  expect(bus[1].games.old_maid().hosts_table, "player 1 takes the table over");
  for (int in_use : {0, 1}) bus.inject(3, table_claim(bus[3], 0, in_use));
  if (!playing) bus[1].games.old_maid().deal_and_start();
  bus.play_turns(8);
  bus.write(file);
}

// Player 3 opens table 1 and 2 sits; 1 stays in the lobby. 3 vanishes and
// 1 opens the table it takes for closed just as 2, the successor, claims it.
void opening_crosses_the_successor(const std::filesystem::path& file) {
  Bus bus({0x00, 0, 0});  // in the lobby
  bus.record_from_now();
  bus[3].open_table(1);
  bus.deliver();
  bus[2].open_table(1);
  bus.deliver();
  bus[2].games.old_maid().sit_down();
  bus.deliver();
  bus.vanish(3);
  bus.player_1_opens(1);
  expect(bus[1].games.old_maid().hosts_table, "player 1 opens the table it takes for closed");
  bus.deliver();
  expect(!bus[1].games.old_maid().hosts_table && bus[1].games.old_maid().table_host(1) == 2,
         "player 1 watches the successor's table");
  bus.play_turns(2);
  bus.write(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  bingo_host_vanishes(dir / "bingo_host_vanishes");
  old_maid_host_vanishes(false, dir / "oldmaid_host_vanishes_waiting");
  old_maid_host_vanishes(true, dir / "oldmaid_host_vanishes_in_play");
  opening_crosses_the_successor(dir / "oldmaid_opening_crosses_the_successor");
  return 0;
}
