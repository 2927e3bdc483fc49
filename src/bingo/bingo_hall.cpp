// SPDX-License-Identifier: GPL-3.0-or-later
#include "bingo/bingo_hall.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "record/caption.h"
#include "record/chat.h"
#include "receive/inbox.h"
#include "record/message_types.h"

namespace tarvik {
namespace {

constexpr int kDefaultTickMs = 1000;
constexpr int kMinTickMs = 10;

constexpr const char* kHostLeaveQuestion = "ビンゴのホストですが\n待合室に戻りますか？";
constexpr const char* kHostCaption = "ビンゴホストぷれいや～";
constexpr const char* kLeaveQuestion = "ゲームをやめて\n待合室に戻りますか？";

// The host's data lists at most this many ids in the hall.
constexpr std::size_t kHallListMax = kTextField / sizeof(std::uint32_t);

// The host's data in a record: eleven distinct balls and a clock in 0..60.
bool host_data_valid(const StatePacket& in) {
  return bingo_balls_valid(in.bingo_balls) && in.param1 >= 0 && in.param1 <= kHallClockLimit;
}

}  // namespace

int hall_tick_ms() {
  const char* v = std::getenv("TARVIK_BINGO_TICK_MS");
  if (!v || !*v) return kDefaultTickMs;
  errno = 0;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  if (errno != 0 || *end != '\0' || ms < kMinTickMs || ms > kDefaultTickMs) return kDefaultTickMs;
  return static_cast<int>(ms);
}

BingoHall::BingoHall(Context& ctx, Random& rng) : ctx_(ctx), rng_(rng) {}

void BingoHall::register_with(Receiver& receiver) {
  receiver.add_game(*this);
  receiver.on_message(MSG_BINGO_OPEN, *this, &BingoHall::on_open);
  receiver.on_message(MSG_BINGO_LEAVE, *this, &BingoHall::on_leave_hall);
  receiver.on_message(MSG_BINGO_NEW_GAME, *this, &BingoHall::on_new_game);
  receiver.on_message(MSG_BINGO_BALL, *this, &BingoHall::on_ball);
  receiver.on_message(MSG_BINGO_ASK, *this, &BingoHall::on_ask);
  receiver.on_message(MSG_BINGO_DATA, *this, &BingoHall::on_data);
  receiver.on_message(MSG_BINGO_CLOSE, *this, &BingoHall::on_close);
  receiver.set_role_check(Receiver::Role::BingoHallPlayer, [this] { return entered_hall; });
}

// --- entering and leaving ---

void BingoHall::enter_hall() {
  auto& sp = ctx_.sp;
  sp.screen = kScreenBingo;
  entered_hall = true;
  gave_way_ = false;
  card.fill_randomly(rng_);
  // The marks and highlights of an earlier visit belong to another card.
  card.clear_lines();
  if (sp.bingo_open == 0) {
    sp.bingo_stage = kStageCountdown;
    sp.bingo_open = 1;
    has_played = true;
    hosts_hall = true;
    ctx_.sp.bingo_hall_host = ctx_.own_dpid;
    ctx_.send_state(MSG_BINGO_OPEN);
    announce_new_game();
    stage_clock = 0;
    draw_balls(sp.bingo_balls, rng_);
  } else {
    ctx_.send_state(MSG_BINGO_ASK);
  }
  clear_chat_log(ctx_);
  ctx_.win.redraw();
  ctx_.win.start_hall_timers();
}

void BingoHall::new_card() { card.fill_randomly(rng_); }

void BingoHall::leave() {
  Timeline& timeline = ctx_.timeline;
  if (hosts_hall) {
    timeline.ask(kHostLeaveQuestion, kHostCaption, MsgIcon::Question, MsgButtons::OkCancel, [this](MsgAnswer a) {
      if (a != MsgAnswer::Ok) return;
      ctx_.send_state(MSG_BINGO_CLOSE);
      ctx_.sp.bingo_open = 0;
      hosts_hall = false;
      ctx_.sp.bingo_hall_host = 0;
      hall_players_.clear();
      leave_for_lobby();
    });
  } else {
    timeline.ask(kLeaveQuestion, kPlayerCaption, MsgIcon::Question, MsgButtons::OkCancel, [this](MsgAnswer a) {
      if (a != MsgAnswer::Ok) return;
      // The others stop counting this client among those who may take over.
      ctx_.send_state(MSG_BINGO_LEAVE);
      leave_for_lobby();
    });
  }
}

void BingoHall::leave_for_lobby() {
  ctx_.holds_reservation = false;
  return_to_lobby();
  ctx_.win.redraw();
}

void BingoHall::return_to_lobby() {
  ctx_.sp.screen = kScreenLobby;
  ctx_.menu_open = false;
  ctx_.selected_row = 0;
  clear_chat_log(ctx_);
}

void BingoHall::close_on_exit() {
  if (hosts_hall) ctx_.send_state(MSG_BINGO_CLOSE);
}

// The hall has no host any more: it closes for this client.
void BingoHall::close_hall() {
  gave_way_ = false;
  ctx_.sp.bingo_open = 0;
  hosts_hall = false;
  ctx_.sp.bingo_hall_host = 0;
  hall_players_.clear();
  if (ctx_.sp.screen == kScreenBingo) return_to_lobby();
}

// --- the host's messages ---

void BingoHall::announce_new_game() {
  ctx_.sp.bingo_new_game = 1;
  ctx_.send_state(MSG_BINGO_NEW_GAME);
}

void BingoHall::announce_stage_end() {
  ctx_.sp.bingo_new_game = 0;
  ctx_.sp.param1 = stage_clock;
  ctx_.send_state(MSG_BINGO_BALL);
}

// The host's data also lists who is in the hall (ids in the text field, the
// host's first, 0 after the last), so that a newcomer to the hall knows who
// may take it over.
void BingoHall::send_hall_data() {
  auto& sp = ctx_.sp;
  sp.param1 = stage_clock;
  std::memset(sp.text, 0, sizeof sp.text);
  std::uint32_t ids[kHallListMax] = {ctx_.own_dpid};
  std::size_t n = 1;
  for (std::uint32_t id : hall_players_)
    if (n < kHallListMax && id != ctx_.own_dpid) ids[n++] = id;
  std::memcpy(sp.text, ids, n * sizeof ids[0]);
  ctx_.send_state(MSG_BINGO_DATA);
}

void BingoHall::take_hall_data(const StatePacket& in) {
  stage_clock = in.param1;
  std::memcpy(ctx_.sp.bingo_balls, in.bingo_balls, sizeof ctx_.sp.bingo_balls);
}

// --- the clock ---

void BingoHall::clock_fired(Inbox& inbox) {
  if (tick_waiting_) return;
  tick_waiting_ = true;
  inbox.run_action([this] {
    tick_waiting_ = false;
    clock_tick();
  });
}

bool BingoHall::stage_expires() {
  ++stage_clock;
  return stage_clock >= kHallClockLimit;
}

// The next ball comes 11 to 40 ticks later.
int BingoHall::next_wait() { return rng_.below(30) + 20; }

void BingoHall::pay_lines() {
  ctx_.sp.points += card.mark_lines(ctx_.sp.bingo_balls, ctx_.sp.bingo_stage);
  show_caption(ctx_);
}

void BingoHall::clock_tick() {
  auto& sp = ctx_.sp;
  if (sp.screen == kScreenBingo) {
    const int s = sp.bingo_stage;
    if (s == kStageCountdown) {
      counting_down = true;
      has_played = true;
      if (stage_expires()) {
        stage_clock = next_wait();
        if (hosts_hall) announce_stage_end();
        sp.bingo_stage = 1;
        sp.points -= kBingoFee;
        show_caption(ctx_);
      }
    } else if (s >= 1 && s <= 10) {
      if (s >= 4) pay_lines();
      counting_down = false;
      if (stage_expires()) {
        stage_clock = next_wait();
        if (hosts_hall) announce_stage_end();
        sp.bingo_stage = s + 1;
      }
    } else if (s == 11) {
      pay_lines();
      counting_down = false;
      if (stage_expires()) {
        stage_clock = 45;
        if (hosts_hall) announce_stage_end();
        sp.bingo_stage = kStageClosing;
      }
    } else if (s == kStageClosing) {
      pay_lines();
      counting_down = false;
      if (stage_expires()) {
        stage_clock = 0;
        if (hosts_hall) announce_stage_end();
        sp.bingo_stage = kStageOver;
      }
    } else if (s == kStageOver) {
      reset_game();
    }
  }
  ctx_.win.redraw();
}

void BingoHall::reset_game() {
  auto& sp = ctx_.sp;
  counting_down = true;
  stage_clock = 0;
  sp.bingo_stage = kStageCountdown;
  if (hosts_hall) {
    announce_stage_end();
    announce_new_game();
    draw_balls(sp.bingo_balls, rng_);
    send_hall_data();
  }
  card.clear_lines();
}

// --- received messages ---

bool BingoHall::speaks_for_hall(const StatePacket& in, std::uint32_t sender) const {
  if (in.screen != kScreenBingo) return false;
  // A client in the hall knows everybody there (the host's data lists them);
  // one elsewhere may have missed some, and goes by the ids alone.
  const bool knows_all = entered_hall && ctx_.sp.screen == kScreenBingo && !hall_players_.empty();
  if (const std::uint32_t host = hall_host(); host != 0) {
    if (sender == host) return true;
    if (sender > host) return false;
    return !knows_all || hall_players_.count(sender) != 0;  // two hosts at once
  }
  // The host vanished: the lowest id in the hall takes over.
  if (hall_players_.empty()) return true;
  const std::uint32_t lowest = *hall_players_.begin();
  return knows_all ? sender == lowest : sender <= lowest;
}

void BingoHall::take_over() {
  auto& sp = ctx_.sp;
  hosts_hall = true;
  ctx_.sp.bingo_hall_host = ctx_.own_dpid;
  sp.bingo_open = 1;
  // The balls travel in every host message; a client that never had them
  // has seen none yet.
  if (!bingo_balls_valid(sp.bingo_balls)) draw_balls(sp.bingo_balls, rng_);
  ctx_.send_state(MSG_BINGO_OPEN);
}

void BingoHall::follow_host(std::uint32_t sender) {
  ctx_.sp.bingo_open = 1;
  if (sender == hall_host()) return;
  ctx_.sp.bingo_hall_host = sender;
  if (hosts_hall) {
    // Two clients opened the hall at once: the lower id keeps it. This one
    // keeps its card and asks the host for the game as it stands.
    hosts_hall = false;
    gave_way_ = true;
    ctx_.send_state(MSG_BINGO_ASK);
  }
}

void BingoHall::on_open(const StatePacket& in, std::uint32_t sender) {
  if (!speaks_for_hall(in, sender)) return;
  hall_players_.insert(sender);
  follow_host(sender);
}

void BingoHall::on_leave_hall(const StatePacket& /*in*/, std::uint32_t sender) {
  if (sender != hall_host()) hall_players_.erase(sender);
}

void BingoHall::on_new_game(const StatePacket& in, std::uint32_t sender) {
  if (!speaks_for_hall(in, sender)) return;
  hall_players_.insert(sender);
  follow_host(sender);
  ctx_.sp.bingo_new_game = 1;
}

void BingoHall::on_ball(const StatePacket& in, std::uint32_t sender) {
  // The stage being left: 0..12.
  if (!host_data_valid(in) || in.bingo_stage < 0 || in.bingo_stage > kStageClosing) return;
  if (!speaks_for_hall(in, sender)) return;
  hall_players_.insert(sender);
  follow_host(sender);
  ctx_.sp.bingo_new_game = 0;
  take_hall_data(in);
  ctx_.sp.bingo_stage = in.bingo_stage + 1;
}

void BingoHall::on_ask(const StatePacket& in, std::uint32_t sender) {
  // A request that crossed the hall's closing counts nobody in.
  if (in.screen != kScreenBingo || ctx_.sp.bingo_open == 0) return;
  hall_players_.insert(sender);
  if (hosts_hall) send_hall_data();
}

void BingoHall::on_data(const StatePacket& in, std::uint32_t sender) {
  if (!host_data_valid(in) || in.bingo_stage < 0 || in.bingo_stage > kStageOver) return;
  // The hall's list starts with the host and names nobody twice.
  std::uint32_t ids[kHallListMax];
  std::memcpy(ids, in.text, sizeof ids);
  std::set<std::uint32_t> listed;
  for (std::uint32_t id : ids) {
    if (id == 0) break;
    if (!listed.insert(id).second) return;
  }
  if (ids[0] != sender) return;
  if (!speaks_for_hall(in, sender)) return;
  listed.erase(ctx_.own_dpid);
  hall_players_ = std::move(listed);
  follow_host(sender);
  take_hall_data(in);
  ctx_.sp.bingo_stage = in.bingo_stage;
  if (in.bingo_stage == kStageCountdown) card.clear_lines();
}

void BingoHall::on_close(const StatePacket& /*in*/, std::uint32_t sender) {
  if (hall_host() != 0 && sender != hall_host()) return;
  if (gave_way_ && entered_hall && ctx_.sp.screen == kScreenBingo) {
    // This client opened the hall and gave way to the host now closing it.
    // That host's open and close may both come before this client's open
    // for the others, who then take this client for the host: it hosts
    // again, which is right whichever order the others saw.
    gave_way_ = false;
    hall_players_.clear();
    take_over();
    return;
  }
  close_hall();
}

void BingoHall::player_joined(std::uint32_t /*id*/) {
  // The newcomer learns the hall's host by id, so that it can tell when the
  // host leaves the session.
  if (hosts_hall) {
    ctx_.sp.bingo_open = 1;
    ctx_.send_state(MSG_BINGO_OPEN);
  }
}

void BingoHall::player_left(const PlayerEntry& player) {
  hall_players_.erase(player.dpid);
  if (hall_host() == 0 || player.dpid != hall_host() || hosts_hall) return;
  // The host vanished. The lowest id left in the hall goes on with the game
  // as it stands; the others wait for its open message.
  ctx_.sp.bingo_hall_host = 0;
  const bool lowest = hall_players_.empty() || *hall_players_.begin() > ctx_.own_dpid;
  if (entered_hall && ctx_.sp.screen == kScreenBingo) {
    if (lowest) take_over();
  } else if (hall_players_.empty()) {
    close_hall();
  }
  ctx_.win.redraw();
}

void BingoHall::state_synced(const StatePacket& sync) {
  // The hall's host as the session host knew it: without it a newcomer would
  // take the greeting of that host for a stranger's once someone lower asked
  // to enter, and keep the hall open should that host go before greeting it.
  // A client that opened the hall meanwhile hosts it (the session host's copy
  // may not have heard of it yet).
  if (hosts_hall)
    ctx_.sp.bingo_open = 1;
  else
    ctx_.sp.bingo_hall_host =
        ctx_.sp.bingo_open != 0 && sync.bingo_hall_host != ctx_.own_dpid ? sync.bingo_hall_host : 0;
}

}  // namespace tarvik
