// SPDX-License-Identifier: GPL-3.0-or-later
#include "reversi/reversi_tables.h"

#include <cstring>
#include <string>

#include "record/caption.h"
#include "record/chat.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

constexpr const char* kCannotSit = "接続できませんでした";
constexpr const char* kCannotSitCaption = "接続エラー";
constexpr const char* kLeaveQuestion = "ゲームプレイ中ですが\n待合室に戻りますか？";

// Messages a newcomer keeps until the host's tables come; far more than the
// moments between a join and the host's answer ever bring.
constexpr std::size_t kMaxHeld = 256;

}  // namespace

ReversiTables::ReversiTables(Context& ctx, ReversiRules& rules) : ctx_(ctx), rules_(rules) {}

void ReversiTables::register_with(Receiver& receiver) {
  receiver.add_game(*this);
  receiver.on_message(MSG_RESERVE, *this, &ReversiTables::on_reserve);
  receiver.on_message(MSG_GAME_START, *this, &ReversiTables::on_game_start);
  receiver.on_message(MSG_CANCEL, *this, &ReversiTables::on_cancel);
  receiver.on_message(MSG_MOVE, *this, &ReversiTables::on_move);
  receiver.on_message(MSG_PASS, *this, &ReversiTables::on_pass);
  receiver.on_message(MSG_LEAVE, *this, &ReversiTables::on_leave);
  receiver.on_message(MSG_SEAT_HOLDERS, *this, &ReversiTables::on_seat_holders);
}

// --- reservations from the lobby ---

void ReversiTables::reserve_seat() {
  const int n = ctx_.selected_row;
  if (!in(n, 1, kReversiTables)) return;
  const int t = n - 1;
  auto& sp = ctx_.sp;
  // A full table (or a state no client makes) has no free seat, and before
  // the host's tables have come no seat is known to be free.
  if (!tables_known_ || (sp.table_state[t] != 0 && sp.table_state[t] != 1)) {
    ctx_.timeline.tell(kCannotSit, kCannotSitCaption, MsgIcon::Warning);
    return;
  }
  sp.param1 = t;
  sp.table_state[t] += 1;
  const int state = sp.table_state[t];
  sp.set_seat_name(t, state - 1, sp.name_text());
  holder_[t][state - 1] = ctx_.own_dpid;
  rules_.seated = true;
  const bool sent = ctx_.send_state(MSG_RESERVE);
  ctx_.holds_reservation = true;
  rules_.game_over = false;
  if (!sent) {
    rules_.seated = false;
    ctx_.holds_reservation = false;
  }
  rules_.own_colour = state;
  if (state == 1) return;  // wait in the lobby for an opponent

  // This client completes the table and starts the game.
  sp.screen = n;
  sp.points -= 1;
  paid_ = true;
  show_caption(ctx_);
  clear_chat_log(ctx_);
  rules_.set_up_board(t);
  const bool started = ctx_.send_state(MSG_GAME_START);
  ctx_.holds_reservation = true;
  if (!started) {
    rules_.seated = false;
    ctx_.holds_reservation = false;
  }
  rules_.own_turn = false;  // colour 2 moves second
  ctx_.win.redraw();
}

void ReversiTables::cancel_reservation() {
  const int n = ctx_.selected_row;
  if (!in(n, 1, kReversiTables)) return;
  const int t = n - 1;
  auto& sp = ctx_.sp;
  // The waiting player holds the first seat. A second seat taken meanwhile
  // (its start still on the way) goes with it: that game never began, and
  // every client frees the table alike when the cancel comes (on_cancel).
  // A table freed already has nothing left to give up.
  if (in(sp.table_state[t], 1, 2)) {
    sp.param1 = t;
    sp.set_seat_name(t, 0, "");
    sp.set_seat_name(t, 1, "");
    holder_[t][0] = holder_[t][1] = 0;
    sp.table_state[t] = 0;
    ctx_.send_state(MSG_CANCEL);
  }
  rules_.seated = false;
  ctx_.holds_reservation = false;
  ctx_.menu_open = false;
  ctx_.lit_menu_item = 0;
  ctx_.win.redraw();
}

void ReversiTables::watch_table() {
  const int n = ctx_.selected_row;
  if (!in(n, 1, kReversiTables)) return;
  ctx_.sp.screen = n;
  clear_chat_log(ctx_);
  ctx_.win.redraw();
}

// --- received seat changes ---

void ReversiTables::seat_taken(int t, int s, std::string_view name) {
  ctx_.sp.table_state[t] = s;
  if (s == 1) ctx_.sp.set_seat_name(t, 0, name);
  if (s == 2) ctx_.sp.set_seat_name(t, 1, name);
  ctx_.win.redraw();
}

void ReversiTables::seat_freed(int t, int s) {
  ctx_.sp.table_state[t] = s;
  if (s == 0) ctx_.sp.set_seat_name(t, 0, "");
  if (s == 1) ctx_.sp.set_seat_name(t, 1, "");
  ctx_.win.redraw();
}

// Two claims to one seat cross when this client already knows another holder
// for it. Every client settles them alike: the lower player id keeps the seat.
bool ReversiTables::claims_cross(int t, int seat, std::uint32_t sender) const {
  return ctx_.sp.table_state[t] > seat && holder_[t][seat] != 0 && holder_[t][seat] != sender;
}

void ReversiTables::on_reserve(const StatePacket& msg, std::uint32_t sender) {
  if (held(msg, sender)) return;
  const int t = msg.param1;
  if (!in(t, 0, 4)) return;
  const int s = msg.table_state[t];
  if (s != 1 && s != 2) return;
  const int seat = s - 1;
  // A second seat needs a waiting player: when the first one gave up before
  // this claim came, there is nobody to play (the claimant learns it from
  // that cancel).
  if (seat == 1 && ctx_.sp.table_state[t] == 0) return;
  const std::string name = msg.seat_name_text(t, seat);
  if (claims_cross(t, seat, sender)) {
    const std::uint32_t kept = holder_[t][seat];
    if (sender > kept) return;  // the claim already known wins; the sender gives up
    holder_[t][seat] = sender;
    ctx_.sp.set_seat_name(t, seat, name);
    if (kept == ctx_.own_dpid) {
      lose_seat(t);
    } else {
      ctx_.win.redraw();
    }
    return;
  }
  holder_[t][seat] = sender;
  seat_taken(t, s, name);
}

// This client's claim lost to a crossing one: it leaves the seat (and the
// table, with its point back, if the game had already started on its side).
void ReversiTables::lose_seat(int t) {
  const int n = t + 1;
  if (ctx_.sp.screen == n) {
    if (paid_) {
      ctx_.sp.points += 1;
      show_caption(ctx_);
    }
    return_to_lobby();
  } else {
    rules_.seated = false;
    rules_.own_turn = false;
    ctx_.holds_reservation = false;
    ctx_.menu_open = false;
    ctx_.lit_menu_item = 0;
    ctx_.win.redraw();
  }
  ctx_.timeline.tell(kCannotSit, kCannotSitCaption, MsgIcon::Warning);
}

void ReversiTables::on_cancel(const StatePacket& msg, std::uint32_t sender) {
  if (held(msg, sender)) return;
  const int t = msg.param1;
  if (!in(t, 0, 4)) return;
  const int s = msg.table_state[t];
  if (s != 0 && s != 1) return;
  // A claim that lost a crossing cannot take the winner's seat away.
  if (holder_[t][s] != 0 && holder_[t][s] != sender) return;
  if (s == 0 && ctx_.sp.table_state[t] == 2) {
    // The waiting player gave up before it heard that the second seat was
    // taken: the game never began, and the table is freed on every client
    // whichever of the two came first. The second player gets its point back.
    const bool mine = holder_[t][1] == ctx_.own_dpid;
    holder_[t][0] = holder_[t][1] = 0;
    ctx_.sp.set_seat_name(t, 1, "");
    seat_freed(t, 0);
    if (mine)
      lose_seat(t);
    else if (looks_at(t + 1) && ctx_.sp.screen == t + 1)
      return_to_lobby();
    return;
  }
  holder_[t][s] = 0;
  seat_freed(t, s);
}

void ReversiTables::on_game_start(const StatePacket& msg, std::uint32_t sender) {
  if (held(msg, sender)) return;
  const int n = table_of_screen(msg.screen);
  if (n == 0) return;
  const int t = n - 1;
  // A start by a losing claim, or at a table freed before the start came.
  if (ctx_.sp.table_state[t] != 2 || (holder_[t][1] != 0 && holder_[t][1] != sender)) return;
  rules_.set_up_board(t);
  if (looks_at(n) && ctx_.holds_reservation) {
    // The waiting first player enters its table and moves first.
    if (ctx_.sp.screen != n) {
      ctx_.sp.points -= 1;
      paid_ = true;
      show_caption(ctx_);
      ctx_.sp.screen = n;
      clear_chat_log(ctx_);
    }
    rules_.own_turn = true;
    ctx_.win.sound(1);
  }
  ctx_.win.redraw();
}

// A move or pass counts only from the player known to sit in that seat
// (unknown holders, as after a state sync, are taken on trust).
bool ReversiTables::sits_at(int t, int seat, std::uint32_t sender) const {
  return holder_[t][seat] == 0 || holder_[t][seat] == sender;
}

void ReversiTables::on_move(const StatePacket& msg, std::uint32_t sender) {
  if (held(msg, sender)) return;
  const int n = table_of_screen(msg.screen);
  const int x = msg.param1, y = msg.param2, c = msg.param3;
  if (n == 0 || !on_board(x, y) || (c != kRed && c != kWhite)) return;
  if (!sits_at(n - 1, c - 1, sender)) return;
  rules_.play_stone(x, y, c, n);
  ctx_.timeline.then([this, n] {
    rules_.end_if_over(n);
    if (looks_at(n) && !rules_.game_over) {
      ctx_.win.sound(1);
      if (rules_.seated) rules_.own_turn = true;
    }
    ctx_.win.redraw();
  });
}

void ReversiTables::on_pass(const StatePacket& msg, std::uint32_t sender) {
  if (held(msg, sender)) return;
  const int n = table_of_screen(msg.screen);
  if (n == 0) return;
  if (!sits_at(n - 1, 0, sender) && !sits_at(n - 1, 1, sender)) return;
  if (looks_at(n)) {
    ctx_.win.sound(1);
    if (rules_.seated) rules_.own_turn = true;
  }
  ctx_.win.redraw();
}

void ReversiTables::on_leave(const StatePacket& msg, std::uint32_t sender) {
  if (held(msg, sender)) return;
  const int n = table_of_screen(msg.screen);
  if (n == 0) return;
  ctx_.sp.table_state[n - 1] = 0;
  holder_[n - 1][0] = holder_[n - 1][1] = 0;
  if (looks_at(n)) return_to_lobby();
  ctx_.win.redraw();
}

void ReversiTables::on_player_left(std::uint32_t id) {
  if (id == 0) return;
  if (held(StatePacket{}, id, true)) return;
  for (int t = 0; t < kReversiTables; ++t) {
    const bool seat0 = holder_[t][0] == id, seat1 = holder_[t][1] == id;
    if (!seat0 && !seat1) continue;
    const int n = t + 1;
    if (ctx_.sp.table_state[t] == 2) {
      // The game cannot go on: the table is freed as if its player had left it.
      ctx_.sp.table_state[t] = 0;
      holder_[t][0] = holder_[t][1] = 0;
      if (looks_at(n)) return_to_lobby();
    } else if (ctx_.sp.table_state[t] == 1 && seat0) {
      holder_[t][0] = 0;
      seat_freed(t, 0);
    }
  }
  ctx_.win.redraw();
}

void ReversiTables::lobby_opened() {
  for (int t = 0; t < kReversiTables; ++t) rules_.set_up_board(t);
  for (auto& t : holder_) t[0] = t[1] = 0;
  held_.clear();
  // The client that opens the session starts the tables; one that joins
  // learns them from the host.
  tables_known_ = ctx_.hosts_session;
}

bool ReversiTables::looks_at(int n) const {
  return ctx_.selected_row == n && (ctx_.sp.screen == kScreenLobby || ctx_.sp.screen == n);
}

// --- a newcomer and the host's tables ---

// The host's state sync may be older than messages already on their way (it
// reflects only what the host had handled when the player joined), so it
// never replaces what a client knows. A newcomer takes the tables from the
// seat-holders message instead, once, and what reached it before that
// message (which the host had not handled yet) is applied after it.
bool ReversiTables::held(const StatePacket& msg, std::uint32_t sender, bool departure) {
  if (tables_known_) return false;
  if (ctx_.hosts_session) {
    // The host left before answering, and this client hosts now: its own
    // copy is all there is.
    take_own_tables();
    return false;
  }
  if (held_.size() < kMaxHeld) held_.push_back({msg, sender, departure});
  return true;
}

void ReversiTables::take_own_tables() {
  tables_known_ = true;
  replay_held();
}

// Each held message in its order, each after what the one before started
// (a move's stone turn) has run.
void ReversiTables::replay_held() {
  std::deque<Held> held = std::move(held_);
  held_.clear();
  for (const Held& h : held) ctx_.timeline.then([this, h] { replay(h); });
}

void ReversiTables::replay(const Held& h) {
  if (h.departure) {
    on_player_left(h.sender);
    return;
  }
  switch (h.msg.type) {
    case MSG_RESERVE: on_reserve(h.msg, h.sender); break;
    case MSG_GAME_START: on_game_start(h.msg, h.sender); break;
    case MSG_CANCEL: on_cancel(h.msg, h.sender); break;
    case MSG_MOVE: on_move(h.msg, h.sender); break;
    case MSG_PASS: on_pass(h.msg, h.sender); break;
    case MSG_LEAVE: on_leave(h.msg, h.sender); break;
    default: break;
  }
}

void ReversiTables::player_joined(std::uint32_t id) {
  if (!ctx_.hosts_session) return;
  if (!tables_known_) take_own_tables();
  send_seat_holders(id);
}

// The host may have gone before answering a newcomer, which then waits for
// the tables; the new host hands them round (clients that know the tables
// ignore them).
void ReversiTables::became_host() {
  if (!tables_known_) {
    take_own_tables();
    return;
  }
  send_seat_holders(0);
}

void ReversiTables::write_holders(StatePacket& p) const {
  static_assert(sizeof holder_ <= sizeof p.text);
  std::memcpy(p.text, holder_, sizeof holder_);
}

void ReversiTables::send_seat_holders(std::uint32_t newcomer) {
  write_holders(ctx_.sp);
  ctx_.send_state_naming(MSG_SEAT_HOLDERS, newcomer, kPlayerDataSendFailed);
}

void ReversiTables::on_seat_holders(const StatePacket& msg, std::uint32_t /*sender*/) {
  if (tables_known_) return;
  // Only states and cells some client makes; anything else and the message
  // changes nothing.
  for (int t = 0; t < kReversiTables; ++t) {
    if (!in(msg.table_state[t], 0, 2)) return;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y)
        if (!in(msg.cell(x, y, t), kEmpty, kWhite)) return;
  }
  std::uint32_t ids[kReversiTables][2];
  std::memcpy(ids, msg.text, sizeof ids);
  auto& sp = ctx_.sp;
  std::memcpy(sp.board, msg.board, sizeof sp.board);
  std::memcpy(sp.table_state, msg.table_state, sizeof sp.table_state);
  for (int t = 0; t < kReversiTables; ++t)
    for (int s = 0; s < 2; ++s) {
      sp.set_seat_name(t, s, msg.seat_name_text(t, s));
      // A seat that is not taken has nobody holding it.
      holder_[t][s] = sp.table_state[t] > s ? ids[t][s] : 0;
    }
  take_own_tables();
  ctx_.win.redraw();
}

void ReversiTables::return_to_lobby() {
  ctx_.sp.screen = kScreenLobby;
  ctx_.menu_open = false;
  ctx_.selected_row = 0;
  rules_.seated = false;
  ctx_.holds_reservation = false;
  rules_.game_over = false;
  // A turn left over would let this client move at the next table it watches.
  rules_.own_turn = false;
  paid_ = false;
  clear_chat_log(ctx_);
  ctx_.win.redraw();
}

// --- what the table screen's clicks do ---

void ReversiTables::move_at(int n, int cx, int cy) {
  if (rules_.is_legal_move(cx, cy, n - 1)) {
    // The move goes out once its stones have turned here.
    rules_.play_stone(cx, cy, rules_.own_colour, n);
    ctx_.timeline.then([this, n, cx, cy] {
      rules_.own_turn = false;
      ctx_.sp.param1 = cx;
      ctx_.sp.param2 = cy;
      ctx_.sp.param3 = rules_.own_colour;
      ctx_.send_state(MSG_MOVE);
      rules_.end_if_over(n);
    });
  }
  ctx_.timeline.then([this] { ctx_.win.redraw(); });  // an illegal click keeps the turn
}

void ReversiTables::pass() {
  ctx_.send_state(MSG_PASS);
  ctx_.win.sound(2);
  rules_.own_turn = false;
  ctx_.win.redraw();
}

void ReversiTables::leave_table(int n) {
  const int t = n - 1;
  auto& sp = ctx_.sp;
  if (!rules_.game_over && rules_.seated) {
    ctx_.timeline.ask(kLeaveQuestion, kPlayerCaption, MsgIcon::Question, MsgButtons::OkCancel,
                      [this, t](MsgAnswer answer) {
                        if (answer != MsgAnswer::Ok) return;
                        ctx_.win.sound(2);
                        ctx_.send_state(MSG_LEAVE);
                        ctx_.sp.table_state[t] = 0;
                        holder_[t][0] = holder_[t][1] = 0;
                        return_to_lobby();
                      });
  } else if (!rules_.game_over) {
    // A spectator goes back alone; the game goes on.
    ctx_.win.sound(2);
    sp.screen = kScreenLobby;
    clear_chat_log(ctx_);
    ctx_.win.redraw();
  } else if (!rules_.seated) {
    ctx_.send_state(MSG_LEAVE);
    sp.table_state[t] = 0;
    holder_[t][0] = holder_[t][1] = 0;
    return_to_lobby();
  }
}

}  // namespace tarvik
