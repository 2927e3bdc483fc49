// SPDX-License-Identifier: GPL-3.0-or-later
#include "oldmaid/old_maid_tables.h"

#include <cstring>

#include "record/caption.h"
#include "record/chat.h"
#include "oldmaid/old_maid_wire.h"
#include "record/message_types.h"

namespace tarvik {

using namespace old_maid_wire;

OldMaidTables::OldMaidTables(Context& ctx, Random& rng) : ctx_(ctx), rng_(rng), computer_(*this, ctx, rng) {}

void OldMaidTables::gain(int points) {
  ctx_.sp.points += points;
  show_caption(ctx_);
}

// This client shows the table it entered.
bool OldMaidTables::at_table() const {
  return table_ != 0 && ctx_.sp.screen == kScreenOldMaidFirst + table_ - 1;
}

// The table host's messages carry the reference state; the host is known by
// id from its opening message or from the seat data it answered with.
bool OldMaidTables::from_host(std::uint32_t sender) const {
  return table_ != 0 && hosts_.host(table_ - 1) != 0 && hosts_.host(table_ - 1) == sender;
}

bool OldMaidTables::table_fresh() const { return ctx_.sp.old_maid_dealt == 0 && seats_.empty(); }

// A client that has no seat data yet knows nobody at the table and takes the
// first claim; the others only that of the next host.
bool OldMaidTables::may_claim(std::uint32_t sender) const {
  if (!knows_seats) return true;
  return sender == next_host();
}
// --- opening, leaving, resetting ---

void OldMaidTables::open_table() {
  const int t = ctx_.selected_row;
  if (!in(t, 1, kOldMaidTables) || at_table()) return;
  auto& sp = ctx_.sp;
  table_ = t;
  seats_.clear();
  if (sp.old_maid_table_state[t - 1] == 0) {
    hosts_table = true;
    knows_seats = true;
    clear_seats();
    sp.param1 = t - 1;
    sp.param2 = kClaimFresh;
    sp.old_maid_table_state[t - 1] = 1;
    hosts_.set(t - 1, ctx_.own_dpid, false);
    // Sent from the lobby's screen, with no warning box when it fails.
    sp.type = MSG_OLD_MAID_TABLE;
    ctx_.win.send(sp);
    sp.screen = kScreenOldMaidFirst + t - 1;
    ctx_.win.redraw();
  } else {
    clear_seats();
    hosts_table = false;
    knows_seats = false;
    sp.screen = kScreenOldMaidFirst + t - 1;
    ctx_.send_state(MSG_OLD_MAID_ASK);
  }
  clear_chat_log(ctx_);
}

void OldMaidTables::leave_on_close() {
  if (table_ != 0 && (hosts_table || seated)) close_table();
}

void OldMaidTables::close_table() {
  if (table_ == 0) return;
  auto& sp = ctx_.sp;
  if (hosts_table || seated) {
    sp.param1 = table_ - 1;
    sp.old_maid_table_state[table_ - 1] = 0;
    hosts_.forget(table_ - 1);
    ctx_.send_state(MSG_OLD_MAID_TABLE);
    ctx_.win.redraw();
  }
  close_locally();
}

// Leaving without a word: the table has been closed by somebody else.
void OldMaidTables::close_locally() {
  auto& sp = ctx_.sp;
  sp.screen = kScreenLobby;
  ctx_.menu_open = false;
  hosts_table = false;
  seated = false;
  knows_seats = false;
  own_phase = TurnPhase::None;
  game_over = false;
  turn_phase_ = TurnPhase::None;
  picked_ = false;
  table_ = 0;
  clear_chat_log(ctx_);
  ctx_.win.redraw();
}

void OldMaidTables::clear_seats() {
  auto& sp = ctx_.sp;
  game_over = false;
  seated = false;
  for (int s = 0; s < kOldMaidSeats; ++s) {
    sp.set_old_maid_seat_name(s, kComputerName);
    computer_seat[s] = true;
  }
  seats_.clear();
  sp.old_maid_dealt = 0;
  sp.next_free_seat() = 0;
  sp.old_maid_target = 0;
  own_phase = TurnPhase::None;
  turn_phase_ = TurnPhase::None;
  picked_ = false;
  std::memset(sp.old_maid_pick_marks, 0, sizeof sp.old_maid_pick_marks);
  if (seats_cleared) seats_cleared();
}

void OldMaidTables::send_seats() {
  ctx_.sp.param1 = 0;
  ctx_.sp.param2 = 0;  // no join answered
  seats_.write_to(ctx_.sp);
  ctx_.send_state(MSG_OLD_MAID_SEATS);
}

// The host tells the table where a join landed; the joiner learns its seat.
void OldMaidTables::answer_join(int seat, std::uint32_t joiner) {
  ctx_.sp.param1 = seat;
  ctx_.sp.param2 = id_param(joiner);
  seats_.write_to(ctx_.sp);
  ctx_.send_state(MSG_OLD_MAID_SEATS);
}

// Two clients opened one table at once: the lower id keeps it and this one
// enters it as a guest, with its seat fee back if it had already sat down.
void OldMaidTables::become_guest(std::uint32_t winner) {
  const bool paid = seated;
  hosts_.set_host(table_ - 1, winner);
  clear_seats();
  hosts_table = false;
  knows_seats = false;
  if (paid) gain(kSeatFee);
  ctx_.send_state(MSG_OLD_MAID_ASK);
}

// --- seats ---

void OldMaidTables::name_next_seat(std::string_view name) {
  const int s = ctx_.sp.next_free_seat();
  if (is_seat(s)) ctx_.sp.set_old_maid_seat_name(s, name);
}

void OldMaidTables::sit_down() {
  auto& sp = ctx_.sp;
  if (!at_table() || !knows_seats || seated || sp.old_maid_dealt != 0) return;
  if (!in(sp.next_free_seat(), 0, 3)) return;  // every seat is taken
  const int seat = sp.next_free_seat();
  seated = true;
  own_seat = seat;
  name_next_seat(sp.name_text());
  ctx_.send_state(MSG_OLD_MAID_SIT);
  computer_seat[seat] = false;
  seats_.take(seat, ctx_.own_dpid);
  sp.next_free_seat() += 1;
  if (hosts_table) {
    answer_join(seat, ctx_.own_dpid);
    if (sp.next_free_seat() >= kOldMaidSeats) deal_and_start();
  }
  ctx_.timeline.then([this] { gain(-kSeatFee); });
}

// --- the game ---

void OldMaidTables::deal_and_start() {
  auto& sp = ctx_.sp;
  if (!hosts_table || sp.old_maid_dealt != 0) return;
  deal(sp, rng_);
  ctx_.send_state(MSG_OLD_MAID_HANDS);
  sp.turn_seat() = 0;
  sp.old_maid_target = 0;
  turn_phase_ = TurnPhase::Arrange;  // seat 0 holds the extra card: no draw, it only arranges
  send_turn();
  if (seated && own_seat == 0) own_phase = TurnPhase::Arrange;
  ctx_.win.redraw();
  if (computer_seat[0]) computer_.arrange_and_end_turn();
}

void OldMaidTables::send_turn() {
  ctx_.sp.param1 = to_wire(turn_phase_);
  ctx_.send_state(MSG_OLD_MAID_TURN);
}

void OldMaidTables::next_turn() {
  auto& sp = ctx_.sp;
  if (game_over || !hosts_table) return;
  if (game_finished(sp)) {
    end_if_finished();
    ctx_.win.redraw();
    return;
  }
  int last_holder = -1;
  const std::optional<NextTurn> next = choose_next_turn(sp, sp.turn_seat(), &last_holder);
  if (!next) {
    // All cards in one hand: nobody can draw any more.
    if (last_holder >= 0) sp.turn_seat() = last_holder;
    end_game();
    ctx_.win.redraw();
    return;
  }
  const int turn = next->turn;
  sp.turn_seat() = turn;
  sp.old_maid_target = next->target;
  turn_phase_ = TurnPhase::Pick;
  picked_ = false;
  if (seated && turn == own_seat) own_phase = TurnPhase::Pick;
  if (computer_seat[turn]) computer_.draw_for_turn();
  ctx_.timeline.then([this] { ctx_.win.redraw(); });
}

void OldMaidTables::pick_card(int slot) {
  auto& sp = ctx_.sp;
  if (own_phase != TurnPhase::Pick || !seated || !in(slot, 0, hand_size(sp, sp.old_maid_target) - 1)) return;
  ctx_.win.sound(2);
  std::memset(sp.old_maid_pick_marks, 0, sizeof sp.old_maid_pick_marks);
  ctx_.send_state(MSG_OLD_MAID_PICK_MARKS);
  own_phase = TurnPhase::None;
  picked_ = true;
  if (hosts_table) {
    apply_pick(slot, false);
  } else {
    sp.param1 = slot;
    ctx_.send_state(MSG_OLD_MAID_PICK);
  }
  ctx_.timeline.then([this] { ctx_.win.redraw(); });
}

// The host applies the turn seat's pick from the target hand and tells the
// table who plays on. The host's own pick needs no word while it arranges.
void OldMaidTables::apply_pick(int slot, bool announce_arrange) {
  const int turn = ctx_.sp.turn_seat();
  move_card(turn, slot, ctx_.sp.old_maid_target);
  ctx_.timeline.then([this, turn, announce_arrange] { after_pick(turn, announce_arrange); });
}

// The card has landed: the table hears the hands and who plays on.
void OldMaidTables::after_pick(int turn, bool announce_arrange) {
  Timeline& timeline = ctx_.timeline;
  ctx_.send_state(MSG_OLD_MAID_HANDS);
  if (game_over) return;
  if (hand_size(ctx_.sp, turn) > 0) {
    turn_phase_ = TurnPhase::Arrange;  // the drawer now arranges its hand
    if (announce_arrange) send_turn();
  } else {
    next_turn();  // it went out with this draw
    timeline.then([this] { send_turn(); });
  }
  timeline.then([this, turn] {
    if (seated && turn == own_seat && ctx_.sp.turn_seat() == own_seat) own_phase = turn_phase_;
  });
}

void OldMaidTables::end_turn() {
  if (own_phase != TurnPhase::Arrange) return;
  own_phase = TurnPhase::None;
  picked_ = false;
  if (hosts_table) {
    ctx_.win.sound(2);
    turn_phase_ = TurnPhase::None;
    next_turn();
    ctx_.timeline.then([this] { send_turn(); });
  } else {
    ctx_.send_state(MSG_OLD_MAID_TURN_END);
  }
}

void OldMaidTables::end_if_finished() {
  if (hosts_table && game_finished(ctx_.sp)) end_game();
}

// The holder of the last card (the joker) has lost. The host stops being
// seated too, so it sees every face like the others.
void OldMaidTables::end_game() {
  auto& sp = ctx_.sp;
  const int loser = losing_seat(sp);
  if (loser >= 0) sp.turn_seat() = loser;
  game_over = true;
  seated = false;
  own_phase = TurnPhase::None;
  turn_phase_ = TurnPhase::None;
  ctx_.send_state(MSG_OLD_MAID_END);
}

void OldMaidTables::back_to_waiting() {
  if (!game_over) return;
  clear_seats();
  ctx_.send_state(MSG_OLD_MAID_RESET);
  ctx_.win.redraw();
}

// --- hands ---

void OldMaidTables::rotate_hand_and_send(int direction, int seat) {
  if (!is_seat(seat)) return;
  rotate_hand(ctx_.sp, seat, direction);
  ctx_.send_state(MSG_OLD_MAID_HANDS);
}

void OldMaidTables::shuffle_hand_and_send(int seat) {
  if (!is_seat(seat)) return;
  shuffle_hand(ctx_.sp, seat, rng_);
  ctx_.send_state(MSG_OLD_MAID_HANDS);
}

void OldMaidTables::move_card(int drawer, int slot, int source) {
  auto& sp = ctx_.sp;
  if (!is_seat(drawer) || !is_seat(source) || drawer == source) return;
  if (!in(slot, 0, hand_size(sp, source) - 1)) return;
  if (hosts_table) {
    sp.param1 = drawer;
    sp.param2 = slot;
    sp.param3 = source;
    ctx_.send_state(MSG_OLD_MAID_MOVE);
  }
  // The card leaves its hand at once and closes in on the place after the
  // drawer's last card, fast at first, one frame after another; input waits
  // meanwhile, as during a stone turn.
  flight.card = sp.old_maid_card(slot, source);
  flight.active = true;
  flight.drawer = drawer;
  flight.source = source;
  flight.to_x = 32 * hand_size(sp, drawer) + 16;
  flight.to_y = 72 * drawer;
  flight.from_x = 32 * slot + 16;
  flight.from_y = 72 * source;
  flight.move_to_frame(1);
  take_card(sp, source, slot);
  const bool input_before = ctx_.input_ready;
  ctx_.input_ready = false;
  Timeline& timeline = ctx_.timeline;
  for (int k = 1; k <= kFlightFrames; ++k) timeline.frame([this, k] { flight.move_to_frame(k); });
  timeline.then([this, drawer, source, input_before] {
    ctx_.input_ready = input_before;
    settle_transfer(ctx_.sp, drawer, source, flight.card);
    flight.active = false;
    going_out_check();
    end_if_finished();
    ctx_.win.redraw();  // the card has landed
  });
}

// A seated player whose hand has emptied has gone out: paid once, then watches.
void OldMaidTables::going_out_check() {
  if (seated && is_seat(own_seat) && hand_size(ctx_.sp, own_seat) == 0) {
    gain(kGoingOutPrize);
    seated = false;
  }
}

}  // namespace tarvik
