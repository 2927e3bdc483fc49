// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/receiver.h"

#include <cstring>

#include "record/caption.h"
#include "record/chat.h"
#include "record/message_types.h"
#include "wire/system_message.h"

namespace tarvik {
namespace {

// What must hold for a message to be accepted.
enum Accept : unsigned {
  kMarked = 1,        // marker is 100
  kSameScreen = 2,    // the sender is on our screen
  kNotHost = 4,       // we do not host the session
  kHallPlayer = 16,   // we have been in the Bingo hall
  kTableHost = 32,    // we run the Old Maid table
  kJoining = 64,      // we joined, wait for the host's tables, and they name us
  kNotForOther = 128, // the host's tables name us or nobody, not another newcomer
};

std::uint32_t word_at(std::span<const std::uint8_t> data, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, data.data() + offset, sizeof v);
  return v;
}

constexpr std::size_t kSystemMessageSize = 12;  // kind, (unused), player id

// What a client that joined keeps while it waits for the host's tables: the
// host answers a join at once, and even a full lounge sends far fewer
// messages before the answer. Should the host be held up this long, the
// client goes on without its tables rather than lose what came.
constexpr std::size_t kMaxHeldForHostTables = 1024;

// What waits for the host's tables: the chat, announces and the host's
// tables themselves do not.
bool waits_for_host_tables(int type) {
  return type != MSG_CHAT && type != MSG_ANNOUNCE && type != MSG_STATE_SYNC && type != MSG_SEAT_HOLDERS;
}

}  // namespace

Receiver::Receiver(Context& ctx, PlayerTable& players) : ctx_(ctx), players_(players) {}

void Receiver::lobby_opened() {
  // The client that opens the session has the tables; one that joins learns
  // them from the host.
  awaiting_host_tables_ = !ctx_.hosts_session;
  held_.clear();
  reversi_->lobby_opened();
  bingo_->lobby_opened();
  old_maid_->lobby_opened();
}

const Receiver::Row& Receiver::row(int type) {
  using R = Receiver;
  using P = const StatePacket&;
  static const Row kIgnored{0, Redraw::Never, nullptr};
  static const Row kRows[kMessageTypes] = {
      /* 0 chat */ {kMarked | kSameScreen, Redraw::Never,
                    [](R& r, P rx) { show_chat_line(r.ctx_, rx.name_text(), rx.chat_text()); }},
      /* 1 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.reversi_->on_reserve(rx, r.sender_); }},
      /* 2 announce from a known sender */ kIgnored,
      /* 3 */ kIgnored,
      /* 4, the state sync: only the newcomer it names takes it, everybody
         else knows newer tables */
      /* 4 */ {kMarked | kJoining, Redraw::Always, [](R& r, P rx) { r.apply_state_sync(rx); }},
      /* 5 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.reversi_->on_game_start(rx, r.sender_); }},
      /* 6 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.reversi_->on_cancel(rx, r.sender_); }},
      /* 7 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.reversi_->on_move(rx, r.sender_); }},
      /* 8 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.reversi_->on_pass(rx, r.sender_); }},
      /* 9 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.reversi_->on_leave(rx, r.sender_); }},
      /* 10 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.bingo_->on_open(rx, r.sender_); }},
      /* 11 */ {kMarked, Redraw::Never, [](R& r, P rx) { r.bingo_->on_leave_hall(rx, r.sender_); }},
      /* 12 */ {kMarked, Redraw::Never, [](R& r, P rx) { r.bingo_->on_new_game(rx, r.sender_); }},
      /* 13 */ {kMarked, Redraw::Never, [](R& r, P rx) { r.bingo_->on_ball(rx, r.sender_); }},
      /* 14, to every client: who is in the hall; the hall host answers */
      /* 14 */ {kMarked, Redraw::Never, [](R& r, P rx) { r.bingo_->on_ask(rx, r.sender_); }},
      /* 15 */ {kMarked | kHallPlayer, Redraw::Never, [](R& r, P rx) { r.bingo_->on_data(rx, r.sender_); }},
      /* 16 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.bingo_->on_close(rx, r.sender_); }},
      /* 17 */ {kMarked, Redraw::WhenAccepted, [](R& r, P rx) { r.old_maid_->on_table(rx, r.sender_); }},
      /* 18 */ {kMarked | kSameScreen | kTableHost, Redraw::Never,
                [](R& r, P rx) { r.old_maid_->on_ask(rx, r.sender_); }},
      /* 19 */ {kMarked | kSameScreen, Redraw::WhenAccepted, [](R& r, P rx) { r.old_maid_->on_data(rx, r.sender_); }},
      /* 20 */ {kMarked | kSameScreen, Redraw::WhenAccepted, [](R& r, P rx) { r.old_maid_->on_join(rx, r.sender_); }},
      /* 21 */ kIgnored,
      /* 22 */ {kMarked | kSameScreen, Redraw::WhenAccepted, [](R& r, P rx) { r.old_maid_->on_cards(rx, r.sender_); }},
      /* 23 */ {kMarked | kSameScreen, Redraw::WhenAccepted, [](R& r, P rx) { r.old_maid_->on_turn(rx, r.sender_); }},
      /* 24 */ {kMarked | kSameScreen | kTableHost, Redraw::Never,
                [](R& r, P rx) { r.old_maid_->on_turn_end(rx, r.sender_); }},
      /* 25 */ {kMarked | kSameScreen, Redraw::Always, [](R& r, P rx) { r.old_maid_->on_marks(rx, r.sender_); }},
      /* 26 */ {kMarked | kSameScreen | kTableHost, Redraw::Always,
                [](R& r, P rx) { r.old_maid_->on_pick(rx, r.sender_); }},
      /* 27 */ {kMarked | kSameScreen, Redraw::Always, [](R& r, P rx) { r.old_maid_->on_reset(rx, r.sender_); }},
      /* 28 */ kIgnored,
      /* 29 */ {kMarked | kSameScreen, Redraw::WhenAccepted, [](R& r, P rx) { r.old_maid_->on_end(rx, r.sender_); }},
      /* 30 */ {kMarked | kSameScreen, Redraw::Never, [](R& r, P rx) { r.old_maid_->on_move(rx, r.sender_); }},
      /* 31, the host's Reversi tables: a new host sends them too, and once
         taken they end the wait of a newcomer whose host left before its sync */
      /* 31 */ {kMarked | kNotHost | kNotForOther, Redraw::WhenAccepted,
                [](R& r, P rx) {
                  r.reversi_->on_seat_holders(rx, r.sender_);
                  if (r.reversi_->tables_known()) r.stop_awaiting_host_tables();
                }},
  };
  if (type < 0 || type >= kMessageTypes) return kIgnored;
  return kRows[type];
}

void Receiver::handle(std::uint32_t from, std::span<const std::uint8_t> data) {
  if (from == net::DPID_SYSMSG) {
    system_message(data);
    return;
  }
  StatePacket rx;
  if (!StatePacket::from_bytes(data, rx)) return;  // not a record
  player_message(from, rx);
}

// --- system messages ---

void Receiver::system_message(std::span<const std::uint8_t> data) {
  if (data.size() < kSystemMessageSize) return;
  const std::uint32_t kind = word_at(data, 0);
  const std::uint32_t id = word_at(data, 8);
  switch (kind) {
    case net::DPSYS_CREATEPLAYERORGROUP: player_joined(id); break;
    case net::DPSYS_DESTROYPLAYERORGROUP: player_left(id); break;
    case net::DPSYS_HOST: became_host(); break;
    case net::DPSYS_SESSIONLOST:
      if (session_lost_) session_lost_();
      break;
    default: break;
  }
}

void Receiver::player_joined(std::uint32_t id) {
  // A full table loses the newcomer's entry; the count stays with the table.
  if (players_.add(id, "")) ++ctx_.player_count;
  show_caption(ctx_);
  // Every client present announces itself to the newcomer...
  ctx_.sp.set_name(ctx_.own_name);
  ctx_.sp.set_chat_text("");
  ctx_.sp.sender_dpid = ctx_.own_dpid;
  ctx_.send_state(MSG_ANNOUNCE, kPlayerDataSendFailed);
  // ...and the host hands it the tables as they are, naming it: a newcomer
  // admitted just after another also gets the other's, which is older.
  if (ctx_.hosts_session) ctx_.send_state_naming(MSG_STATE_SYNC, id, kPlayerDataSendFailed);
  // Then the games greet it in their own way.
  reversi_->player_joined(id);
  bingo_->player_joined(id);
  old_maid_->player_joined(id);
}

void Receiver::player_left(std::uint32_t id) {
  std::optional<PlayerEntry> gone = players_.remove(id);
  // A player whose announce never reached this client is in no slot, but
  // the count (from the session) has it; one turned away by a full table
  // was not counted, and then the table holds as many as the count.
  if (gone || ctx_.player_count > players_.size()) --ctx_.player_count;
  show_caption(ctx_);
  // Such a player may still hold a seat in the host's tables: the games hear
  // of every departure, after what came before it.
  const PlayerEntry who = gone ? *gone : PlayerEntry{"", id};
  if (awaiting_host_tables_)
    hold({.departed = who});
  else
    games_hear_departure(who);
}

void Receiver::games_hear_departure(const PlayerEntry& who) {
  reversi_->player_left(who);
  bingo_->player_left(who);
  old_maid_->player_left(who);
}

void Receiver::became_host() {
  ctx_.hosts_session = true;
  show_caption(ctx_);
  // The host left before it answered this client's join: what this client
  // has is all there is now.
  stop_awaiting_host_tables();
  reversi_->became_host();
  bingo_->became_host();
  old_maid_->became_host();
}

// --- player messages ---

void Receiver::player_message(std::uint32_t from, const StatePacket& rx) {
  if (rx.type == MSG_ANNOUNCE) {
    // Only a stranger's announce counts: it names the sender.
    if (!players_.find(from)) announce_from_stranger(from, rx);
    return;
  }
  if (awaiting_host_tables_ && waits_for_host_tables(rx.type) && row(rx.type).apply) {
    hold({.sender = from, .message = rx, .departed = std::nullopt});
    return;
  }
  dispatch(from, rx);
}

void Receiver::dispatch(std::uint32_t from, const StatePacket& rx) {
  const Row& r = row(rx.type);
  if (!r.apply) return;
  const bool ok = accepted(r.accept, rx);
  sender_ = from;
  if (ok) r.apply(*this, rx);
  if (r.redraw == Redraw::Always || (ok && r.redraw == Redraw::WhenAccepted)) ctx_.win.redraw();
}

void Receiver::hold(Held held) {
  if (held_.size() < kMaxHeldForHostTables) {
    held_.push_back(std::move(held));
    return;
  }
  stop_awaiting_host_tables();
  handle_held(held);
}

void Receiver::handle_held(const Held& held) {
  if (held.departed)
    games_hear_departure(*held.departed);
  else
    dispatch(held.sender, held.message);
}

void Receiver::stop_awaiting_host_tables() {
  if (!awaiting_host_tables_) return;
  awaiting_host_tables_ = false;
  while (!held_.empty()) {
    Held held = std::move(held_.front());
    held_.pop_front();
    handle_held(held);
  }
}

void Receiver::announce_from_stranger(std::uint32_t from, const StatePacket& rx) {
  // The session vouches for the sender; an announce that claims another id
  // is somebody speaking for someone else.
  if (rx.sender_dpid != from) return;
  players_.add(from, rx.name_text());
}

bool Receiver::accepted(unsigned accept, const StatePacket& rx) const {
  if ((accept & kMarked) && rx.marker != kMarker) return false;
  if ((accept & kSameScreen) && rx.screen != ctx_.sp.screen) return false;
  if ((accept & kNotHost) && ctx_.hosts_session) return false;
  if ((accept & kHallPlayer) && !bingo_->has_entered_hall()) return false;
  if ((accept & kTableHost) && !old_maid_->is_table_host()) return false;
  const auto named = static_cast<std::uint32_t>(rx.param1);
  if ((accept & kJoining) && (!awaiting_host_tables_ || named != ctx_.own_dpid)) return false;
  if ((accept & kNotForOther) && named != 0 && named != ctx_.own_dpid) return false;
  return true;
}

void Receiver::apply_state_sync(const StatePacket& rx) {
  // The Reversi tables come with their seat holders in a message of their
  // own (MSG_SEAT_HOLDERS), taken by a newcomer only.
  StatePacket& sp = ctx_.sp;
  sp.bingo_open = rx.bingo_open;
  std::memcpy(sp.old_maid_table_state, rx.old_maid_table_state, sizeof sp.old_maid_table_state);
  reversi_->state_synced();
  bingo_->state_synced();
  old_maid_->state_synced();
  // A joining client's first sync: what came before it was newer.
  stop_awaiting_host_tables();
}

}  // namespace tarvik
