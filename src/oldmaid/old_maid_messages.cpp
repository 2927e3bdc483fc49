// SPDX-License-Identifier: GPL-3.0-or-later
// The Old Maid messages a client receives, and players coming and going:
// each message is checked against what this client knows of the table
// before it changes anything.
#include <cstring>
#include <optional>

#include "oldmaid/old_maid_tables.h"
#include "oldmaid/old_maid_wire.h"
#include "record/message_types.h"

namespace tarvik {

using namespace old_maid_wire;

void OldMaidTables::register_with(Receiver& receiver) {
  receiver.add_game(*this);
  receiver.on_message(MSG_OLD_MAID_TABLE, *this, &OldMaidTables::on_table);
  receiver.on_message(MSG_OLD_MAID_ASK, *this, &OldMaidTables::on_ask);
  receiver.on_message(MSG_OLD_MAID_SEATS, *this, &OldMaidTables::on_data);
  receiver.on_message(MSG_OLD_MAID_SIT, *this, &OldMaidTables::on_join);
  receiver.on_message(MSG_OLD_MAID_HANDS, *this, &OldMaidTables::on_cards);
  receiver.on_message(MSG_OLD_MAID_TURN, *this, &OldMaidTables::on_turn);
  receiver.on_message(MSG_OLD_MAID_TURN_END, *this, &OldMaidTables::on_turn_end);
  receiver.on_message(MSG_OLD_MAID_PICK_MARKS, *this, &OldMaidTables::on_marks);
  receiver.on_message(MSG_OLD_MAID_PICK, *this, &OldMaidTables::on_pick);
  receiver.on_message(MSG_OLD_MAID_RESET, *this, &OldMaidTables::on_reset);
  receiver.on_message(MSG_OLD_MAID_END, *this, &OldMaidTables::on_end);
  receiver.on_message(MSG_OLD_MAID_MOVE, *this, &OldMaidTables::on_move);
  receiver.set_role_check(Receiver::Role::OldMaidTableHost, [this] { return hosts_table; });
}

void OldMaidTables::on_table(const StatePacket& msg, std::uint32_t sender) {
  const int t = msg.param1;
  if (!in(t, 0, kOldMaidTables - 1)) return;
  const int state = msg.old_maid_table_state[t];
  if (state != 0 && state != 1) return;
  if (state == 1 && msg.param2 != kClaimFresh && msg.param2 != kClaimInUse) return;
  const bool in_use = state == 1 && msg.param2 == kClaimInUse;
  const bool successor = hosts_.is_successor(t, in_use);
  auto& sp = ctx_.sp;
  const bool mine = table_ == t + 1;
  if (state == 1 && mine) {
    const std::uint32_t known = hosts_.host(t);
    if (hosts_table || (known != 0 && successor)) {
      // Two openers: the lower id keeps the table, unless its game is under
      // way; a fresh table gives way to the successor's.
      if (table_fresh() && (sender < ctx_.own_dpid || successor) && sender != known) {
        become_guest(sender);
        hosts_.set(t, sender, in_use);
      }
      return;
    }
    if (known == 0 ? !may_claim(sender) : !(sender < known && table_fresh())) return;
    sp.old_maid_table_state[t] = 1;
    hosts_.set(t, sender, in_use);
    // A pick the vanished host never answered may be made again.
    picked_ = false;
    return;
  }
  if (state == 1) {
    if (!hosts_.claim_counts_away(t, sender, in_use)) return;
    sp.old_maid_table_state[t] = 1;
    hosts_.set(t, sender, in_use);
    return;
  }
  sp.old_maid_table_state[t] = 0;
  hosts_.forget(t);
  if (mine && at_table() && msg.screen == sp.screen) close_locally();
}

void OldMaidTables::on_ask(const StatePacket&, std::uint32_t) {
  if (hosts_table && at_table()) send_seats();
}

void OldMaidTables::on_data(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || hosts_table) return;
  // A client that entered a table whose opening it never saw takes the first
  // answer, and its sender as the host.
  if (!from_host(sender) && (knows_seats || hosts_.host(table_ - 1) != 0)) return;
  // Before the deal the cards are left over from an earlier game (or were
  // never dealt): nobody shows them and the deal overwrites them.
  const bool playing = msg.old_maid_dealt == 1;
  if (msg.old_maid_dealt > 1 || (playing && !hands_valid(msg))) return;
  // Before the deal the field says which seat is free next (4: none), once
  // dealt whose turn it is.
  if (!in(msg.old_maid_seat_or_turn, 0, playing ? 3 : 4) || !in(msg.old_maid_target, 0, 3)) return;
  const std::optional<Seats> holders = Seats::read_from(msg);  // nobody holds two seats
  if (!holders) return;
  auto& sp = ctx_.sp;
  seats_ = *holders;
  for (int s = 0; s < kOldMaidSeats; ++s) sp.set_old_maid_seat_name(s, msg.old_maid_seat_name_text(s));
  if (playing) std::memcpy(sp.old_maid_cards, msg.old_maid_cards, sizeof sp.old_maid_cards);
  sp.old_maid_dealt = msg.old_maid_dealt;
  sp.old_maid_seat_or_turn = msg.old_maid_seat_or_turn;
  sp.old_maid_target = msg.old_maid_target;
  knows_seats = true;
  hosts_.set_host(table_ - 1, sender);
  const std::uint32_t joiner = param_id(msg.param2);
  if (joiner != 0 && is_seat(msg.param1)) seats_.take(msg.param1, joiner);
  if (joiner == ctx_.own_dpid && seated) {
    if (is_seat(msg.param1)) {
      own_seat = msg.param1;
    } else {
      // The table was full or had started: the seat fee comes back.
      seated = false;
      gain(kSeatFee);
    }
  }
}

void OldMaidTables::on_join(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table()) return;
  auto& sp = ctx_.sp;
  if (hosts_table) {
    if (seats_.seat_of(sender) >= 0) return;  // already seated
    if (sp.old_maid_dealt != 0 || !in(sp.next_free_seat(), 0, 3)) {
      answer_join(kJoinRefused, sender);
      return;
    }
    const int seat = sp.next_free_seat();
    name_next_seat(msg.name_text());
    computer_seat[seat] = false;
    seats_.take(seat, sender);
    sp.next_free_seat() += 1;
    answer_join(seat, sender);
    if (sp.next_free_seat() >= kOldMaidSeats) deal_and_start();
    return;
  }
  // The others follow along; the host's answer settles the seats.
  if (!knows_seats || sp.old_maid_dealt != 0 || !in(sp.next_free_seat(), 0, 3)) return;
  seats_.take(sp.next_free_seat(), sender);
  name_next_seat(msg.name_text());
  sp.next_free_seat() += 1;
}

void OldMaidTables::on_cards(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || msg.old_maid_dealt > 1 || !hands_valid(msg)) return;
  auto& sp = ctx_.sp;
  if (!from_host(sender)) {
    // The turn player arranging its own hand: the same cards in another order.
    const int s = sp.turn_seat();
    if (sp.old_maid_dealt != 1 || msg.old_maid_dealt != 1 || game_over || !is_seat(s)) return;
    if (seats_.holder(s) != 0 && seats_.holder(s) != sender) return;
    if (!only_reorders(sp, msg, s)) return;
  }
  std::memcpy(sp.old_maid_cards, msg.old_maid_cards, sizeof sp.old_maid_cards);
  sp.old_maid_dealt = msg.old_maid_dealt;
}

void OldMaidTables::on_turn(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || hosts_table || !from_host(sender)) return;
  if (!is_seat(msg.turn_seat()) || !is_seat(msg.old_maid_target)) return;
  auto& sp = ctx_.sp;
  const bool same_turn = sp.turn_seat() == msg.turn_seat();
  sp.turn_seat() = msg.turn_seat();
  sp.old_maid_target = msg.old_maid_target;
  const std::optional<TurnPhase> phase = turn_phase_from_wire(msg.param1);
  // Kept for the day this client runs the table.
  if (phase) turn_phase_ = *phase;
  own_phase = TurnPhase::None;
  if (seated && msg.turn_seat() == own_seat && phase && *phase != TurnPhase::None) {
    // A repeated pick grant for a pick already made gives no second draw.
    if (*phase == TurnPhase::Arrange) picked_ = false;
    if (!(*phase == TurnPhase::Pick && picked_ && same_turn)) own_phase = *phase;
  }
  going_out_check();
}

void OldMaidTables::on_turn_end(const StatePacket&, std::uint32_t sender) {
  auto& sp = ctx_.sp;
  if (!hosts_table || !at_table() || game_over || sp.old_maid_dealt != 1) return;
  if (!is_seat(sp.turn_seat()) || seats_.holder(sp.turn_seat()) != sender || turn_phase_ != TurnPhase::Arrange)
    return;
  turn_phase_ = TurnPhase::None;
  next_turn();
  ctx_.timeline.then([this] { send_turn(); });
}

void OldMaidTables::on_marks(const StatePacket& msg, std::uint32_t) {
  if (!at_table()) return;
  for (std::uint8_t b : msg.old_maid_pick_marks)
    if (b > 1) return;
  std::memcpy(ctx_.sp.old_maid_pick_marks, msg.old_maid_pick_marks, sizeof ctx_.sp.old_maid_pick_marks);
}

void OldMaidTables::on_pick(const StatePacket& msg, std::uint32_t sender) {
  auto& sp = ctx_.sp;
  if (!hosts_table || !at_table() || game_over || sp.old_maid_dealt != 1) return;
  const int turn = sp.turn_seat();
  if (!is_seat(turn) || seats_.holder(turn) != sender || turn_phase_ != TurnPhase::Pick) return;
  if (!in(msg.param1, 0, hand_size(sp, sp.old_maid_target) - 1)) return;
  apply_pick(msg.param1, true);
}

void OldMaidTables::on_reset(const StatePacket&, std::uint32_t) {
  if (!at_table() || !game_over) return;
  clear_seats();
}

void OldMaidTables::on_end(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || hosts_table || !from_host(sender) || !is_seat(msg.turn_seat())) return;
  game_over = true;
  seated = false;
  own_phase = TurnPhase::None;
  ctx_.sp.turn_seat() = msg.turn_seat();
}

void OldMaidTables::on_move(const StatePacket& msg, std::uint32_t sender) {
  if (!at_table() || hosts_table || !from_host(sender) || ctx_.sp.old_maid_dealt != 1) return;
  const int drawer = msg.param1, slot = msg.param2, source = msg.param3;
  if (!is_seat(drawer) || !is_seat(source) || drawer == source) return;
  if (!in(slot, 0, hand_size(ctx_.sp, source) - 1)) return;
  move_card(drawer, slot, source);
  // The turn seat has drawn: it arranges next, or has gone out.
  ctx_.timeline.then([this, drawer] {
    if (drawer == ctx_.sp.turn_seat())
      turn_phase_ = hand_size(ctx_.sp, drawer) > 0 ? TurnPhase::Arrange : TurnPhase::None;
  });
}

// --- players coming and going ---

void OldMaidTables::player_joined(std::uint32_t) {
  // A newcomer learns who runs this table from its opening message.
  if (!hosts_table || !at_table()) return;
  announce_table();
}

void OldMaidTables::player_left(const PlayerEntry& player) {
  const std::uint32_t id = player.dpid;
  if (id == 0) return;
  auto& sp = ctx_.sp;
  // Another table whose host is gone is closed here until a new host of it
  // says otherwise.
  for (int t = 0; t < kOldMaidTables; ++t) {
    if (hosts_.host(t) != id || (table_ == t + 1 && at_table())) continue;
    hosts_.host_left(t);
    sp.old_maid_table_state[t] = 0;
  }
  if (!at_table()) {
    ctx_.win.redraw();
    return;
  }
  // The computer takes a vanished player's seat with its hand.
  const int gone_seat = seats_.seat_of(id);
  if (gone_seat >= 0 && !game_over) seat_to_computer(gone_seat);

  if (hosts_.host(table_ - 1) == id) {
    hosts_.host_left(table_ - 1);
    const std::uint32_t next = next_host();
    if (next == 0) {
      // No human left seated: the table closes, as its host would have.
      sp.old_maid_table_state[table_ - 1] = 0;
      close_locally();
      return;
    }
    if (next == ctx_.own_dpid) take_over();
    // Otherwise the next host says so.
  } else if (hosts_table && gone_seat >= 0 && !game_over) {
    send_seats();  // the table learns the seat has gone to the computer
    if (sp.old_maid_dealt == 1 && sp.turn_seat() == gone_seat) resume_turn();
  }
  ctx_.timeline.then([this] { ctx_.win.redraw(); });
}

void OldMaidTables::seat_to_computer(int s) {
  seats_.give_to_computer(s);
  computer_seat[s] = true;
  ctx_.sp.set_old_maid_seat_name(s, kComputerName);
}

// The host tells everybody it runs this table, and whether it is in use.
void OldMaidTables::announce_table() {
  auto& sp = ctx_.sp;
  const int t = table_ - 1;
  sp.param1 = t;
  sp.param2 = table_fresh() ? kClaimFresh : kClaimInUse;
  sp.old_maid_table_state[t] = 1;
  hosts_.announce(t, ctx_.own_dpid, sp.param2 == kClaimInUse);
  ctx_.send_state(MSG_OLD_MAID_TABLE);
}

void OldMaidTables::take_over() {
  auto& sp = ctx_.sp;
  const int t = table_ - 1;
  hosts_table = true;
  knows_seats = true;
  hosts_.set_host(t, ctx_.own_dpid);
  for (int s = 0; s < kOldMaidSeats; ++s) computer_seat[s] = seats_.holder(s) == 0;
  announce_table();
  send_seats();
  if (sp.old_maid_dealt == 1 && !game_over) resume_turn();
}

void OldMaidTables::resume_turn() {
  auto& sp = ctx_.sp;
  if (game_finished(sp)) {
    end_game();
    return;
  }
  const int s = sp.turn_seat();
  if (!is_seat(s) || hand_size(sp, s) == 0 || turn_phase_ == TurnPhase::None) {
    // Between two turns: the next seat plays.
    turn_phase_ = TurnPhase::None;
    next_turn();
    ctx_.timeline.then([this] { send_turn(); });
    return;
  }
  if (computer_seat[s]) {
    if (turn_phase_ == TurnPhase::Pick) computer_.draw_for_turn();
    else computer_.arrange_and_end_turn();
    return;
  }
  // A human holds the turn: it hears it again from its new host, and may
  // pick again if its pick was lost with the old one.
  if (seated && s == own_seat) {
    own_phase = turn_phase_;
    picked_ = false;
  }
  send_turn();
}

void OldMaidTables::state_synced(const StatePacket& /*sync*/) {
  for (int t = 0; t < kOldMaidTables; ++t)
    if (ctx_.sp.old_maid_table_state[t] == 0 && table_ != t + 1) hosts_.forget(t);
}

}  // namespace tarvik
