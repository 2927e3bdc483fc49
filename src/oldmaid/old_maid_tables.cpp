// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_tables.h"

#include <cstring>

#include "record/caption.h"
#include "record/chat.h"
#include "record/message_types.h"

namespace tarvik {
namespace {

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Ids travel in the record's int32 parameters.
std::int32_t id_param(std::uint32_t id) { return static_cast<std::int32_t>(id); }
std::uint32_t param_id(std::int32_t p) { return static_cast<std::uint32_t>(p); }

// A join answer (type 19) carries the seat given in param1, or this value
// when the join was refused, and the joiner's id in param2 (0: no join
// answered, only the seat data).
constexpr int kJoinRefused = -1;

// A table's opening message (type 17, state 1) says in param2 whether the
// table is in use (somebody seated or cards dealt) or freshly opened.
constexpr int kClaimFresh = 0;
constexpr int kClaimInUse = 1;

constexpr const char* kComName = "COM";

}  // namespace

OldMaidTables::OldMaidTables(Context& ctx, Random& rng) : ctx_(ctx), rng_(rng), computer_(*this, ctx, rng) {}

void OldMaidTables::gain(int points) {
  ctx_.sp.points += points;
  fn_caption(ctx_);
}

// This client shows the table it entered.
bool OldMaidTables::at_table() const {
  return table_ != 0 && ctx_.sp.screen == kScreenOldMaidFirst + table_ - 1;
}

// The table host's messages carry the reference state; the host is known by
// id from its opening message or from the seat data it answered with.
bool OldMaidTables::from_host(std::uint32_t sender) const {
  return table_ != 0 && table_host_[table_ - 1] != 0 && table_host_[table_ - 1] == sender;
}

bool OldMaidTables::table_fresh() const {
  if (ctx_.sp.ba_playing != 0) return false;
  for (std::uint32_t h : holder_)
    if (h != 0) return false;
  return true;
}

bool OldMaidTables::seated_human(int s) const {
  if (holder_[s] == 0 || ba_over) return false;
  return ctx_.sp.ba_playing != 1 || ba_cadec(ctx_.sp, s) > 0;  // in play: not gone out
}

std::uint32_t OldMaidTables::next_host() const {
  std::uint32_t next = 0;
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (seated_human(s) && (next == 0 || holder_[s] < next)) next = holder_[s];
  return next;
}

// A client that has no seat data yet knows nobody at the table and takes the
// first claim; the others only that of the next host.
bool OldMaidTables::may_claim(std::uint32_t sender) const {
  if (!ba_seat_data) return true;
  return sender == next_host();
}
// --- opening, leaving, resetting ---

void OldMaidTables::ba_open() {
  const int t = ctx_.sel_row;
  if (!in(t, 1, kOldMaidTables) || at_table()) return;
  auto& sp = ctx_.sp;
  table_ = t;
  holder_[0] = holder_[1] = holder_[2] = holder_[3] = 0;
  if (sp.ba_table_state[t - 1] == 0) {
    ba_host = true;
    ba_seat_data = true;
    ba_deta_Clear();
    sp.param1 = t - 1;
    sp.param2 = kClaimFresh;
    sp.ba_table_state[t - 1] = 1;
    table_host_[t - 1] = ctx_.own_dpid;
    in_use_claim_[t - 1] = false;
    // Sent from the lobby's screen, with no warning box when it fails.
    sp.type = MSG_BA_TABLE;
    ctx_.win.send(sp);
    sp.screen = kScreenOldMaidFirst + t - 1;
    ctx_.win.redraw();
  } else {
    ba_deta_Clear();
    ba_host = false;
    ba_seat_data = false;
    sp.screen = kScreenOldMaidFirst + t - 1;
    ctx_.send_state(MSG_BA_ASK);
  }
  msg_c(ctx_);
}

void OldMaidTables::leave_on_close() {
  if (table_ != 0 && (ba_host || ba_seated)) ba_close();
}

void OldMaidTables::ba_close() {
  if (table_ == 0) return;
  auto& sp = ctx_.sp;
  if (ba_host || ba_seated) {
    sp.param1 = table_ - 1;
    sp.ba_table_state[table_ - 1] = 0;
    forget_host(table_ - 1);
    ctx_.send_state(MSG_BA_TABLE);
    ctx_.win.redraw();
  }
  close_locally();
}

// Leaving without a word: the table has been closed by somebody else.
void OldMaidTables::close_locally() {
  auto& sp = ctx_.sp;
  sp.screen = kScreenLobby;
  ctx_.menu_open = 0;
  ba_host = false;
  ba_seated = false;
  ba_seat_data = false;
  ba_phase = 0;
  ba_over = false;
  turn_phase_ = 0;
  picked_ = false;
  table_ = 0;
  msg_c(ctx_);
  ctx_.win.redraw();
}

void OldMaidTables::ba_deta_Clear() {
  auto& sp = ctx_.sp;
  ba_over = false;
  ba_seated = false;
  for (int s = 0; s < kOldMaidSeats; ++s) {
    sp.set_ba_name(s, kComName);
    ba_com[s] = true;
    holder_[s] = 0;
  }
  sp.ba_playing = 0;
  sp.ba_turn = 0;
  sp.ba_target = 0;
  ba_phase = 0;
  turn_phase_ = 0;
  picked_ = false;
  std::memset(sp.ba_pick_hot, 0, sizeof sp.ba_pick_hot);
  ba_hot_join = ba_hot_start = ba_hot_leave = false;
}

// The seat data (type 19) carries who holds each seat in the text field,
// seat s at 4 × s (0: the computer), so that everybody at the table knows
// who may take it over.
void OldMaidTables::write_holders(StatePacket& p) const {
  static_assert(sizeof holder_ <= sizeof p.text);
  std::memcpy(p.text, holder_, sizeof holder_);
}

void OldMaidTables::ba_deta_p() {
  ctx_.sp.param1 = 0;
  ctx_.sp.param2 = 0;  // no join answered
  write_holders(ctx_.sp);
  ctx_.send_state(MSG_BA_DATA);
}

// The host tells the table where a join landed; the joiner learns its seat.
void OldMaidTables::answer_join(int seat, std::uint32_t joiner) {
  ctx_.sp.param1 = seat;
  ctx_.sp.param2 = id_param(joiner);
  write_holders(ctx_.sp);
  ctx_.send_state(MSG_BA_DATA);
}

// Two clients opened one table at once: the lower id keeps it and this one
// enters it as a guest, with its seat fee back if it had already sat down.
void OldMaidTables::become_guest(std::uint32_t winner) {
  const bool paid = ba_seated;
  table_host_[table_ - 1] = winner;
  ba_deta_Clear();
  ba_host = false;
  ba_seat_data = false;
  if (paid) gain(kSeatFee);
  ctx_.send_state(MSG_BA_ASK);
}

// --- seats ---

void OldMaidTables::ba_san(std::string_view name) {
  const int s = ctx_.sp.ba_turn;
  if (is_seat(s)) ctx_.sp.set_ba_name(s, name);
}

void OldMaidTables::ba_play_y() {
  auto& sp = ctx_.sp;
  if (!at_table() || !ba_seat_data || ba_seated || sp.ba_playing != 0) return;
  if (!in(sp.ba_turn, 0, 3)) return;  // every seat is taken
  const int seat = sp.ba_turn;
  ba_seated = true;
  ba_my_seat = seat;
  ba_san(sp.name_text());
  ctx_.send_state(MSG_BA_JOIN);
  ba_com[seat] = false;
  holder_[seat] = ctx_.own_dpid;
  sp.ba_turn += 1;
  if (ba_host) {
    answer_join(seat, ctx_.own_dpid);
    if (sp.ba_turn >= kOldMaidSeats) ba_play_set();
  }
  ctx_.timeline.then([this] { gain(-kSeatFee); });
}

// --- the game ---

void OldMaidTables::ba_play_set() {
  auto& sp = ctx_.sp;
  if (!ba_host || sp.ba_playing != 0) return;
  deal(sp, rng_);
  ctx_.send_state(MSG_BA_CARDS);
  sp.ba_turn = 0;
  sp.ba_target = 0;
  turn_phase_ = 2;  // seat 0 holds the extra card: no draw, it only arranges
  send_turn();
  if (ba_seated && ba_my_seat == 0) ba_phase = 2;
  ctx_.win.redraw();
  if (ba_com[0]) computer_.ba_com_f1();
}

void OldMaidTables::send_turn() {
  ctx_.sp.param1 = turn_phase_;
  ctx_.send_state(MSG_BA_TURN);
}

void OldMaidTables::ba_p_select() {
  auto& sp = ctx_.sp;
  if (ba_over || !ba_host) return;
  if (game_finished(sp)) {
    ba_play_end();
    ctx_.win.redraw();
    return;
  }
  // The next seat that holds cards plays; it draws from the nearest seat
  // before it that holds cards. Four steps go round the table once.
  int turn = sp.ba_turn;
  bool found = false;
  for (int i = 1; i <= kOldMaidSeats && !found; ++i) {
    const int s = ((in(turn, 0, 3) ? turn : 0) + i) % kOldMaidSeats;
    if (ba_cadec(sp, s) > 0) {
      turn = s;
      found = true;
    }
  }
  int target = -1;
  for (int i = 1; found && i < kOldMaidSeats && target < 0; ++i) {
    const int s = (turn + kOldMaidSeats - i) % kOldMaidSeats;
    if (ba_cadec(sp, s) > 0) target = s;
  }
  if (!found || target < 0) {
    // All cards in one hand: nobody can draw any more.
    if (found) sp.ba_turn = turn;
    end_game();
    ctx_.win.redraw();
    return;
  }
  sp.ba_turn = turn;
  sp.ba_target = target;
  turn_phase_ = 1;
  picked_ = false;
  if (ba_seated && turn == ba_my_seat) ba_phase = 1;
  if (ba_com[turn]) computer_.ba_com_f2();
  ctx_.timeline.then([this] { ctx_.win.redraw(); });
}

void OldMaidTables::ba_cad_se(int slot) {
  auto& sp = ctx_.sp;
  if (ba_phase != 1 || !ba_seated || !in(slot, 0, ba_cadec(sp, sp.ba_target) - 1)) return;
  ctx_.win.sound(2);
  std::memset(sp.ba_pick_hot, 0, sizeof sp.ba_pick_hot);
  ctx_.send_state(MSG_BA_MARKS);
  ba_phase = 0;
  picked_ = true;
  if (ba_host) {
    apply_pick(slot, false);
  } else {
    sp.param1 = slot;
    ctx_.send_state(MSG_BA_PICK);
  }
  ctx_.timeline.then([this] { ctx_.win.redraw(); });
}

// The host applies the turn seat's pick from the target hand and tells the
// table who plays on. The host's own pick needs no word while it arranges.
void OldMaidTables::apply_pick(int slot, bool announce_arrange) {
  const int turn = ctx_.sp.ba_turn;
  ba_cad_kill(turn, slot, ctx_.sp.ba_target);
  ctx_.timeline.then([this, turn, announce_arrange] { after_pick(turn, announce_arrange); });
}

// The card has landed: the table hears the hands and who plays on.
void OldMaidTables::after_pick(int turn, bool announce_arrange) {
  Timeline& timeline = ctx_.timeline;
  ctx_.send_state(MSG_BA_CARDS);
  if (ba_over) return;
  if (ba_cadec(ctx_.sp, turn) > 0) {
    turn_phase_ = 2;  // the drawer now arranges its hand
    if (announce_arrange) send_turn();
  } else {
    ba_p_select();  // it went out with this draw
    timeline.then([this] { send_turn(); });
  }
  timeline.then([this, turn] {
    if (ba_seated && turn == ba_my_seat && ctx_.sp.ba_turn == ba_my_seat) ba_phase = turn_phase_;
  });
}

void OldMaidTables::end_turn() {
  if (ba_phase != 2) return;
  ba_phase = 0;
  picked_ = false;
  if (ba_host) {
    ctx_.win.sound(2);
    turn_phase_ = 0;
    ba_p_select();
    ctx_.timeline.then([this] { send_turn(); });
  } else {
    ctx_.send_state(MSG_BA_TURN_END);
  }
}

void OldMaidTables::ba_play_end() {
  if (ba_host && game_finished(ctx_.sp)) end_game();
}

// The holder of the last card (the joker) has lost. The host stops being
// seated too, so it sees every face like the others.
void OldMaidTables::end_game() {
  auto& sp = ctx_.sp;
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (ba_cadec(sp, s) > 0) sp.ba_turn = s;
  ba_over = true;
  ba_seated = false;
  ba_phase = 0;
  turn_phase_ = 0;
  ctx_.send_state(MSG_BA_END);
}

void OldMaidTables::ba_b_end_rerurn() {
  if (!ba_over) return;
  ba_deta_Clear();
  ctx_.send_state(MSG_BA_RESET);
  ctx_.win.redraw();
}

// --- hands ---

void OldMaidTables::ba_cad_lr(int direction, int seat) {
  if (!is_seat(seat)) return;
  rotate_hand(ctx_.sp, seat, direction);
  ctx_.send_state(MSG_BA_CARDS);
}

void OldMaidTables::ba_cad_rnd(int seat) {
  if (!is_seat(seat)) return;
  shuffle_hand(ctx_.sp, seat, rng_);
  ctx_.send_state(MSG_BA_CARDS);
}

void OldMaidTables::ba_cad_kill(int drawer, int slot, int source) {
  auto& sp = ctx_.sp;
  if (!is_seat(drawer) || !is_seat(source) || drawer == source) return;
  if (!in(slot, 0, ba_cadec(sp, source) - 1)) return;
  if (ba_host) {
    sp.param1 = drawer;
    sp.param2 = slot;
    sp.param3 = source;
    ctx_.send_state(MSG_BA_MOVE);
  }
  // The card leaves its hand at once and closes in on the place after the
  // drawer's last card, fast at first, one frame after another; input waits
  // meanwhile, as during a stone turn.
  fly.card = sp.ba_card(slot, source);
  fly.active = true;
  fly.drawer = drawer;
  fly.source = source;
  fly.to_x = 32 * ba_cadec(sp, drawer) + 16;
  fly.to_y = 72 * drawer;
  fly.from_x = 32 * slot + 16;
  fly.from_y = 72 * source;
  fly.move_to_frame(1);
  take_card(sp, source, slot);
  const int input_before = ctx_.input_ready;
  ctx_.input_ready = 0;
  Timeline& timeline = ctx_.timeline;
  for (int k = 1; k <= kFlightFrames; ++k) timeline.frame([this, k] { fly.move_to_frame(k); });
  timeline.then([this, drawer, source, input_before] {
    ctx_.input_ready = input_before;
    settle_transfer(ctx_.sp, drawer, source, fly.card);
    fly.active = false;
    going_out_check();
    ba_play_end();
    ctx_.win.redraw();  // the card has landed
  });
}

// A seated player whose hand has emptied has gone out: paid once, then watches.
void OldMaidTables::going_out_check() {
  if (ba_seated && is_seat(ba_my_seat) && ba_cadec(ctx_.sp, ba_my_seat) == 0) {
    gain(kGoingOutPrize);
    ba_seated = false;
  }
}

// --- received messages ---

void OldMaidTables::on_table(const StatePacket& msg, std::uint32_t sender) {
  const int t = msg.param1;
  if (!in(t, 0, kOldMaidTables - 1)) return;
  const int state = msg.ba_table_state[t];
  if (state != 0 && state != 1) return;
  if (state == 1 && msg.param2 != kClaimFresh && msg.param2 != kClaimInUse) return;
  const bool in_use = state == 1 && msg.param2 == kClaimInUse;
  // The table's host vanished and this is the first word of a host whose
  // table is in use: its successor. It beats a fresh opening of the table
  // made meanwhile by somebody who took the table for closed, whatever the
  // ids, so that nobody's game is lost to an empty table.
  const bool successor = in_use && host_vanished_[t] && !in_use_claim_[t];
  auto& sp = ctx_.sp;
  const bool mine = table_ == t + 1;
  if (state == 1 && mine) {
    const std::uint32_t known = table_host_[t];
    if (ba_host || (known != 0 && successor)) {
      // Two openers: the lower id keeps the table, unless its game is under
      // way; a fresh table gives way to the successor's.
      if (table_fresh() && (sender < ctx_.own_dpid || successor) && sender != known) {
        become_guest(sender);
        in_use_claim_[t] = in_use;
        if (in_use) host_vanished_[t] = false;
      }
      return;
    }
    if (known == 0 ? !may_claim(sender) : !(sender < known && table_fresh())) return;
    sp.ba_table_state[t] = 1;
    table_host_[t] = sender;
    in_use_claim_[t] = in_use;
    if (in_use) host_vanished_[t] = false;
    // A pick the vanished host never answered may be made again.
    picked_ = false;
    return;
  }
  if (state == 1) {
    // Away from the table: the first claim, the known host's own word, a
    // successor, or a lower id claiming a table as used as the known one's.
    const std::uint32_t known = table_host_[t];
    const bool takes = known == 0 || sender == known || successor ||
                       (sender < known && in_use == in_use_claim_[t]);
    if (!takes) return;
    sp.ba_table_state[t] = 1;
    table_host_[t] = sender;
    in_use_claim_[t] = in_use;
    if (in_use) host_vanished_[t] = false;
    return;
  }
  sp.ba_table_state[t] = 0;
  forget_host(t);
  if (mine && at_table() && msg.screen == sp.screen) close_locally();
}

void OldMaidTables::forget_host(int t) {
  table_host_[t] = 0;
  in_use_claim_[t] = false;
  host_vanished_[t] = false;
}

void OldMaidTables::on_ask(const StatePacket&, std::uint32_t) {
  if (ba_host && at_table()) ba_deta_p();
}

void OldMaidTables::on_data(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || ba_host) return;
  // A client that entered a table whose opening it never saw takes the first
  // answer, and its sender as the host.
  if (!from_host(sender) && (ba_seat_data || table_host_[table_ - 1] != 0)) return;
  // Before the deal the cards are left over from an earlier game (or were
  // never dealt): nobody shows them and the deal overwrites them.
  const bool playing = msg.ba_playing == 1;
  if (msg.ba_playing > 1 || (playing && !hands_valid(msg))) return;
  if (!in(msg.ba_turn, 0, playing ? 3 : 4) || !in(msg.ba_target, 0, 3)) return;
  // Nobody holds two seats.
  std::uint32_t holders[kOldMaidSeats];
  std::memcpy(holders, msg.text, sizeof holders);
  for (int a = 0; a < kOldMaidSeats; ++a)
    for (int b = a + 1; b < kOldMaidSeats; ++b)
      if (holders[a] != 0 && holders[a] == holders[b]) return;
  auto& sp = ctx_.sp;
  std::memcpy(holder_, holders, sizeof holder_);
  for (int s = 0; s < kOldMaidSeats; ++s) sp.set_ba_name(s, msg.ba_name_text(s));
  if (playing) std::memcpy(sp.ba_cards, msg.ba_cards, sizeof sp.ba_cards);
  sp.ba_playing = msg.ba_playing;
  sp.ba_turn = msg.ba_turn;
  sp.ba_target = msg.ba_target;
  ba_seat_data = true;
  table_host_[table_ - 1] = sender;
  const std::uint32_t joiner = param_id(msg.param2);
  if (joiner != 0 && is_seat(msg.param1)) holder_[msg.param1] = joiner;
  if (joiner == ctx_.own_dpid && ba_seated) {
    if (is_seat(msg.param1)) {
      ba_my_seat = msg.param1;
    } else {
      // The table was full or had started: the seat fee comes back.
      ba_seated = false;
      gain(kSeatFee);
    }
  }
}

void OldMaidTables::on_join(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table()) return;
  auto& sp = ctx_.sp;
  if (ba_host) {
    for (std::uint32_t h : holder_)
      if (h == sender) return;  // already seated
    if (sp.ba_playing != 0 || !in(sp.ba_turn, 0, 3)) {
      answer_join(kJoinRefused, sender);
      return;
    }
    const int seat = sp.ba_turn;
    ba_san(msg.name_text());
    ba_com[seat] = false;
    holder_[seat] = sender;
    sp.ba_turn += 1;
    answer_join(seat, sender);
    if (sp.ba_turn >= kOldMaidSeats) ba_play_set();
    return;
  }
  // The others follow along; the host's answer settles the seats.
  if (!ba_seat_data || sp.ba_playing != 0 || !in(sp.ba_turn, 0, 3)) return;
  holder_[sp.ba_turn] = sender;
  ba_san(msg.name_text());
  sp.ba_turn += 1;
}

void OldMaidTables::on_cards(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || msg.ba_playing > 1 || !hands_valid(msg)) return;
  auto& sp = ctx_.sp;
  if (!from_host(sender)) {
    // The turn player arranging its own hand: the same cards in another order.
    const int s = sp.ba_turn;
    if (sp.ba_playing != 1 || msg.ba_playing != 1 || ba_over || !is_seat(s)) return;
    if (holder_[s] != 0 && holder_[s] != sender) return;
    if (!only_reorders(sp, msg, s)) return;
  }
  std::memcpy(sp.ba_cards, msg.ba_cards, sizeof sp.ba_cards);
  sp.ba_playing = msg.ba_playing;
}

void OldMaidTables::on_turn(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || ba_host || !from_host(sender)) return;
  if (!is_seat(msg.ba_turn) || !is_seat(msg.ba_target)) return;
  auto& sp = ctx_.sp;
  const bool same_turn = sp.ba_turn == msg.ba_turn;
  sp.ba_turn = msg.ba_turn;
  sp.ba_target = msg.ba_target;
  // Kept for the day this client runs the table.
  if (in(msg.param1, 0, 2)) turn_phase_ = msg.param1;
  ba_phase = 0;
  if (ba_seated && msg.ba_turn == ba_my_seat && (msg.param1 == 1 || msg.param1 == 2)) {
    // A repeated pick grant for a pick already made gives no second draw.
    if (msg.param1 == 2) picked_ = false;
    if (!(msg.param1 == 1 && picked_ && same_turn)) ba_phase = msg.param1;
  }
  going_out_check();
}

void OldMaidTables::on_turn_end(const StatePacket&, std::uint32_t sender) {
  auto& sp = ctx_.sp;
  if (!ba_host || !at_table() || ba_over || sp.ba_playing != 1) return;
  if (!is_seat(sp.ba_turn) || holder_[sp.ba_turn] != sender || turn_phase_ != 2) return;
  turn_phase_ = 0;
  ba_p_select();
  ctx_.timeline.then([this] { send_turn(); });
}

void OldMaidTables::on_marks(const StatePacket& msg, std::uint32_t) {
  if (!at_table()) return;
  for (std::uint8_t b : msg.ba_pick_hot)
    if (b > 1) return;
  std::memcpy(ctx_.sp.ba_pick_hot, msg.ba_pick_hot, sizeof ctx_.sp.ba_pick_hot);
}

void OldMaidTables::on_pick(const StatePacket& msg, std::uint32_t sender) {
  auto& sp = ctx_.sp;
  if (!ba_host || !at_table() || ba_over || sp.ba_playing != 1) return;
  const int turn = sp.ba_turn;
  if (!is_seat(turn) || holder_[turn] != sender || turn_phase_ != 1) return;
  if (!in(msg.param1, 0, ba_cadec(sp, sp.ba_target) - 1)) return;
  apply_pick(msg.param1, true);
}

void OldMaidTables::on_reset(const StatePacket&, std::uint32_t) {
  if (!at_table() || !ba_over) return;
  ba_deta_Clear();
}

void OldMaidTables::on_end(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || ba_host || !from_host(sender) || !is_seat(msg.ba_turn)) return;
  ba_over = true;
  ba_seated = false;
  ba_phase = 0;
  ctx_.sp.ba_turn = msg.ba_turn;
}

void OldMaidTables::on_move(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || ba_host || !from_host(sender) || ctx_.sp.ba_playing != 1) return;
  const int drawer = msg.param1, slot = msg.param2, source = msg.param3;
  if (!is_seat(drawer) || !is_seat(source) || drawer == source) return;
  if (!in(slot, 0, ba_cadec(ctx_.sp, source) - 1)) return;
  ba_cad_kill(drawer, slot, source);
  // The turn seat has drawn: it arranges next, or has gone out.
  ctx_.timeline.then([this, drawer] {
    if (drawer == ctx_.sp.ba_turn) turn_phase_ = ba_cadec(ctx_.sp, drawer) > 0 ? 2 : 0;
  });
}

// --- players coming and going ---

void OldMaidTables::player_joined(std::uint32_t) {
  // A newcomer learns who runs this table from its opening message.
  if (!ba_host || !at_table()) return;
  announce_table();
}

void OldMaidTables::player_left(const PlayerEntry& player) {
  const std::uint32_t id = player.dpid;
  if (id == 0) return;
  auto& sp = ctx_.sp;
  // Another table whose host is gone is closed here until a new host of it
  // says otherwise.
  for (int t = 0; t < kOldMaidTables; ++t) {
    if (table_host_[t] != id) continue;
    host_vanished_[t] = true;
    if (table_ == t + 1 && at_table()) continue;
    table_host_[t] = 0;
    in_use_claim_[t] = false;
    sp.ba_table_state[t] = 0;
  }
  if (!at_table()) {
    ctx_.win.redraw();
    return;
  }
  // The computer takes a vanished player's seat with its hand.
  int gone_seat = -1;
  for (int s = 0; s < kOldMaidSeats; ++s)
    if (holder_[s] == id) gone_seat = s;
  if (gone_seat >= 0 && !ba_over) seat_to_computer(gone_seat);

  if (table_host_[table_ - 1] == id) {
    table_host_[table_ - 1] = 0;
    in_use_claim_[table_ - 1] = false;
    const std::uint32_t next = next_host();
    if (next == 0) {
      // No human left seated: the table closes, as its host would have.
      sp.ba_table_state[table_ - 1] = 0;
      close_locally();
      return;
    }
    if (next == ctx_.own_dpid) take_over();
    // Otherwise the next host says so.
  } else if (ba_host && gone_seat >= 0 && !ba_over) {
    ba_deta_p();  // the table learns the seat has gone to the computer
    if (sp.ba_playing == 1 && sp.ba_turn == gone_seat) resume_turn();
  }
  ctx_.timeline.then([this] { ctx_.win.redraw(); });
}

void OldMaidTables::seat_to_computer(int s) {
  holder_[s] = 0;
  ba_com[s] = true;
  ctx_.sp.set_ba_name(s, kComName);
}

// The host tells everybody it runs this table, and whether it is in use.
void OldMaidTables::announce_table() {
  auto& sp = ctx_.sp;
  const int t = table_ - 1;
  sp.param1 = t;
  sp.param2 = table_fresh() ? kClaimFresh : kClaimInUse;
  sp.ba_table_state[t] = 1;
  in_use_claim_[t] = sp.param2 == kClaimInUse;
  host_vanished_[t] = false;
  ctx_.send_state(MSG_BA_TABLE);
}

void OldMaidTables::take_over() {
  auto& sp = ctx_.sp;
  const int t = table_ - 1;
  ba_host = true;
  ba_seat_data = true;
  table_host_[t] = ctx_.own_dpid;
  for (int s = 0; s < kOldMaidSeats; ++s) ba_com[s] = holder_[s] == 0;
  announce_table();
  ba_deta_p();
  if (sp.ba_playing == 1 && !ba_over) resume_turn();
}

void OldMaidTables::resume_turn() {
  auto& sp = ctx_.sp;
  if (game_finished(sp)) {
    end_game();
    return;
  }
  const int s = sp.ba_turn;
  if (!is_seat(s) || ba_cadec(sp, s) == 0 || turn_phase_ == 0) {
    // Between two turns: the next seat plays.
    turn_phase_ = 0;
    ba_p_select();
    ctx_.timeline.then([this] { send_turn(); });
    return;
  }
  if (ba_com[s]) {
    if (turn_phase_ == 1) computer_.ba_com_f2();
    else computer_.ba_com_f1();
    return;
  }
  // A human holds the turn: it hears it again from its new host, and may
  // pick again if its pick was lost with the old one.
  if (ba_seated && s == ba_my_seat) {
    ba_phase = turn_phase_;
    picked_ = false;
  }
  send_turn();
}

void OldMaidTables::state_synced() {
  for (int t = 0; t < kOldMaidTables; ++t)
    if (ctx_.sp.ba_table_state[t] == 0 && table_ != t + 1) forget_host(t);
}

}  // namespace tarvik
