// SPDX-License-Identifier: GPL-3.0-or-later
#include "reversi/reversi_tables.h"

#include <cstring>
#include <string>

#include "media/media_engine.h"
#include "record/caption.h"
#include "record/chat.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Regions of the play area on the table screen.
bool on_board_area(int x, int y) { return in(x, 5, 275) && in(y, 5, 275); }
bool on_pass_button(int x, int y) { return in(x, 281, 479) && in(y, 101, 131); }
bool on_leave_button(int x, int y) { return in(x, 281, 479) && in(y, 243, 279); }

// The screen's texts, in CP932 once.
struct Texts {
  std::string pass = sjis::from_utf8("パス");
  std::string wait = sjis::from_utf8("...Wait");
  std::string leave = sjis::from_utf8("退室");
  std::string draw = sjis::from_utf8("ドロー");
  std::string winner = sjis::from_utf8("勝者");
};
const Texts& texts() {
  static const Texts t;
  return t;
}

constexpr const char* kCannotSit = "接続できませんでした";
constexpr const char* kCannotSitCaption = "接続エラー";
constexpr const char* kLeaveQuestion = "ゲームプレイ中ですが\n待合室に戻りますか？";

// Messages a newcomer keeps until the host's tables come; far more than the
// moments between a join and the host's answer ever bring.
constexpr std::size_t kMaxHeld = 256;

// Sprite sheet slots.
constexpr int kParts = 0;
constexpr int kStones = 1;
constexpr int kBoard = 2;

// One cell of a board by its value: still stones, or the tall frames of a
// stone that turns over (only their lower half on the top row).
void draw_cell(MediaEngine& e, int x, int y, int v) {
  const int dx = 34 * x + 5;
  const int dy = 34 * y + 5;
  if (v == kRed) {
    e.draw_sprite(dx, dy, 32, 32, kStones, 33, 0, 32, 32, kBlitKeySrc);
  } else if (v == kWhite) {
    e.draw_sprite(dx, dy, 32, 32, kStones, 0, 0, 32, 32, kBlitKeySrc);
  } else if ((v >= 10 && v <= 19) || (v >= 20 && v <= 29)) {
    const bool to_red = v < 20;
    const int f = v - (to_red ? 10 : 20);
    const int strip = to_red ? 35 : 100;
    if (y >= 1)
      e.draw_sprite(dx, 34 * y - 27, 32, 64, kStones, 33 * f, strip, 32, 64, kBlitKeySrc);
    else
      e.draw_sprite(dx, 5, 32, 32, kStones, 33 * f, strip + 32, 32, 32, kBlitKeySrc);
  }
}

}  // namespace

ReversiTables::ReversiTables(Context& ctx, ReversiRules& rules) : ctx_(ctx), rules_(rules) {}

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

// --- the table screen ---

void ReversiTables::mouse_move(int /*n*/, int x, int y) {
  ctx_.lit_menu_item = 0;
  if (rules_.own_turn) {
    if (on_board_area(x, y)) {
      cursor_x = x - 4;
      cursor_y = y - 4;
    }
    if (on_pass_button(x, y) && rules_.seated) ctx_.lit_menu_item = 1;
  }
  if (on_leave_button(x, y)) {
    ctx_.menu_open = false;
    ctx_.lit_menu_item = 2;
  }
  ctx_.win.redraw();
}

void ReversiTables::mouse_up(int n, MouseButton /*button*/, int x, int y) {
  const int t = n - 1;
  auto& sp = ctx_.sp;
  // A click made while the opponent's stone turned was not made in this
  // client's turn, even when the turn has come by the time it is handled.
  auto in_turn = [this] { return rules_.own_turn && click_in_turn_; };
  if (in_turn() && on_board_area(x, y)) {
    cursor_x = x - 4;
    cursor_y = y - 4;
    const int cx = cursor_x / 34, cy = cursor_y / 34;
    if (rules_.is_legal_move(cx, cy, t)) {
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
    return;  // the board and the two buttons do not overlap
  }
  if (in_turn() && on_pass_button(x, y) && rules_.seated) {
    ctx_.send_state(MSG_PASS);
    ctx_.win.sound(2);
    rules_.own_turn = false;
    ctx_.win.redraw();
  }
  if (on_leave_button(x, y)) {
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
}

void ReversiTables::paint(int n, MediaEngine& e) {
  const int t = n - 1;
  const auto& sp = ctx_.sp;
  e.draw_sprite(0, 0, 480, 280, kParts, 0, 0, 32, 32, 0);
  e.draw_sprite(4, 4, 272, 272, kBoard, 0, 0, 272, 272, 0);
  e.draw_sprite(280, 0, 200, 280, kParts, 32, 32, 32, 32, 0);
  e.draw_sprite(280, 0, 32, 32, kStones, 33, 0, 32, 32, kBlitKeySrc);
  e.draw_sprite(280, 32, 32, 32, kStones, 0, 0, 32, 32, kBlitKeySrc);
  e.draw_text(320, 8, 16, kTextWhite, sp.seat_name_text(t, 0).c_str());
  e.draw_text(320, 40, 16, kTextWhite, sp.seat_name_text(t, 1).c_str());
  if (ctx_.lit_menu_item == 1) e.draw_sprite(280, 100, 200, 32, kParts, 0, 32, 32, 32, 0);
  if (ctx_.lit_menu_item == 2) e.draw_sprite(280, 248, 200, 32, kParts, 0, 32, 32, 32, 0);
  const Texts& tx = texts();
  e.draw_text(280, 100, 32, kTextWhite, tx.pass.c_str());
  if (!rules_.own_turn) e.draw_text(280, 150, 32, kTextWhite, tx.wait.c_str());
  e.draw_text(280, 248, 32, kTextWhite, tx.leave.c_str());
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) draw_cell(e, x, y, sp.cell(x, y, t));
  const int cx = cursor_x / 34, cy = cursor_y / 34;
  if (rules_.own_turn && on_board(cx, cy) && rules_.cell_empty(cx, cy, t))
    e.draw_sprite(34 * cx + 5, 34 * cy + 5, 32, 32, kStones, 67, 0, 32, 32, kBlitKeySrc);
  if (rules_.game_over) {
    if (rules_.result == GameResult::Draw) {
      e.draw_text(85, 145, 64, kTextBlack, tx.draw.c_str());
      e.draw_text(80, 140, 64, kTextBlue, tx.draw.c_str());
    } else {
      e.draw_text(101, 145, 64, kTextBlack, tx.winner.c_str());
      e.draw_text(96, 140, 64, kTextBlue, tx.winner.c_str());
      const std::string name = sp.seat_name_text(t, rules_.result == GameResult::RedWon ? 0 : 1);
      e.draw_text(37, 217, 32, kTextBlack, name.c_str());
      e.draw_text(32, 210, 32, kTextBlue, name.c_str());
    }
  }
}

}  // namespace tarvik
