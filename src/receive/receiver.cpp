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

enum class Redraw { Never, WhenAccepted, Always };

// What a message of the type does while a joining client waits for the host's tables.
enum class WhileJoining {
  Waits,        // handled after them, in the order it came
  GoesAhead,    // handled at once: the chat and the host's state sync
  EndsTheWait,  // handled at once, and once every game knows its tables the wait is over
};

// The checks of each player message type, in one table: all its Accept bits
// must hold for its handler to be called. The games hand in the handlers
// (Receiver::on_message); a type without one is ignored.
struct TypeRule {
  unsigned accept = 0;
  Redraw redraw = Redraw::Never;
  WhileJoining while_joining = WhileJoining::Waits;
};

constexpr TypeRule kRules[kMessageTypes] = {
    /* 0 chat */ {kMarked | kSameScreen, Redraw::Never, WhileJoining::GoesAhead},
    /* 1 Reversi reserve */ {kMarked, Redraw::WhenAccepted},
    /* 2 announce: only a stranger's counts, handled before these rules */ {},
    /* 3 */ {},
    /* 4 state sync: only the newcomer it names takes it, everybody else knows newer tables */
    {kMarked | kJoining, Redraw::Always, WhileJoining::GoesAhead},
    /* 5 Reversi game start */ {kMarked, Redraw::WhenAccepted},
    /* 6 Reversi cancel */ {kMarked, Redraw::WhenAccepted},
    /* 7 Reversi move */ {kMarked, Redraw::WhenAccepted},
    /* 8 Reversi pass */ {kMarked, Redraw::WhenAccepted},
    /* 9 Reversi leave */ {kMarked, Redraw::WhenAccepted},
    /* 10 Bingo open */ {kMarked, Redraw::WhenAccepted},
    /* 11 Bingo leave */ {kMarked, Redraw::Never},
    /* 12 Bingo new game */ {kMarked, Redraw::Never},
    /* 13 Bingo ball */ {kMarked, Redraw::Never},
    /* 14 Bingo ask, to every client: who is in the hall; the hall host answers */ {kMarked, Redraw::Never},
    /* 15 Bingo data */ {kMarked | kHallPlayer, Redraw::Never},
    /* 16 Bingo close */ {kMarked, Redraw::WhenAccepted},
    /* 17 Old Maid table */ {kMarked, Redraw::WhenAccepted},
    /* 18 Old Maid ask */ {kMarked | kSameScreen | kTableHost, Redraw::Never},
    /* 19 Old Maid seats */ {kMarked | kSameScreen, Redraw::WhenAccepted},
    /* 20 Old Maid sit */ {kMarked | kSameScreen, Redraw::WhenAccepted},
    /* 21 */ {},
    /* 22 Old Maid hands */ {kMarked | kSameScreen, Redraw::WhenAccepted},
    /* 23 Old Maid turn */ {kMarked | kSameScreen, Redraw::WhenAccepted},
    /* 24 Old Maid turn end */ {kMarked | kSameScreen | kTableHost, Redraw::Never},
    /* 25 Old Maid pick marks */ {kMarked | kSameScreen, Redraw::Always},
    /* 26 Old Maid pick */ {kMarked | kSameScreen | kTableHost, Redraw::Always},
    /* 27 Old Maid reset */ {kMarked | kSameScreen, Redraw::Always},
    /* 28 */ {},
    /* 29 Old Maid end */ {kMarked | kSameScreen, Redraw::WhenAccepted},
    /* 30 Old Maid move */ {kMarked | kSameScreen, Redraw::Never},
    /* 31 seat holders: the host's Reversi tables; a new host sends them too, and
       once taken they end the wait of a newcomer whose host left before its sync */
    {kMarked | kNotHost | kNotForOther, Redraw::WhenAccepted, WhileJoining::EndsTheWait},
};

bool is_type(int type) { return type >= 0 && type < kMessageTypes; }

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

}  // namespace

Receiver::Receiver(Context& ctx, PlayerTable& players) : ctx_(ctx), players_(players) {
  on_message(MSG_CHAT, *this, &Receiver::show_chat);
  on_message(MSG_STATE_SYNC, *this, &Receiver::apply_state_sync);
}

void Receiver::on_message(int type, MessageHandler handler) {
  if (is_type(type)) handlers_[type] = std::move(handler);
}

void Receiver::set_role_check(Role role, std::function<bool()> holds) {
  (role == Role::BingoHallPlayer ? hall_player_check_ : table_host_check_) = std::move(holds);
}

void Receiver::forget_games() {
  games_.clear();
  for (int type = 0; type < kMessageTypes; ++type)
    if (type != MSG_CHAT && type != MSG_STATE_SYNC) handlers_[type] = nullptr;
  hall_player_check_ = nullptr;
  table_host_check_ = nullptr;
}

void Receiver::lobby_opened() {
  // The client that opens the session has the tables; one that joins learns
  // them from the host.
  awaiting_host_tables_ = !ctx_.hosts_session;
  held_.clear();
  for (GameHandlers* game : games_) game->lobby_opened();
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
  for (GameHandlers* game : games_) game->player_joined(id);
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
  for (GameHandlers* game : games_) game->player_left(who);
}

void Receiver::became_host() {
  ctx_.hosts_session = true;
  show_caption(ctx_);
  // The host left before it answered this client's join: what this client
  // has is all there is now.
  stop_awaiting_host_tables();
  for (GameHandlers* game : games_) game->became_host();
}

// --- player messages ---

void Receiver::player_message(std::uint32_t from, const StatePacket& rx) {
  if (rx.type == MSG_ANNOUNCE) {
    // Only a stranger's announce counts: it names the sender.
    if (!players_.find(from)) announce_from_stranger(from, rx);
    return;
  }
  if (awaiting_host_tables_ && is_type(rx.type) && handlers_[rx.type] &&
      kRules[rx.type].while_joining == WhileJoining::Waits) {
    hold({.sender = from, .message = rx, .departed = std::nullopt});
    return;
  }
  dispatch(from, rx);
}

void Receiver::dispatch(std::uint32_t from, const StatePacket& rx) {
  if (!is_type(rx.type) || !handlers_[rx.type]) return;
  const TypeRule& rule = kRules[rx.type];
  const bool ok = accepted(rule.accept, rx);
  if (ok) {
    handlers_[rx.type](rx, from);
    if (rule.while_joining == WhileJoining::EndsTheWait && every_game_knows_its_tables()) stop_awaiting_host_tables();
  }
  if (rule.redraw == Redraw::Always || (ok && rule.redraw == Redraw::WhenAccepted)) ctx_.win.redraw();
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
  if ((accept & kHallPlayer) && !(hall_player_check_ && hall_player_check_())) return false;
  if ((accept & kTableHost) && !(table_host_check_ && table_host_check_())) return false;
  const auto named = static_cast<std::uint32_t>(rx.param1);
  if ((accept & kJoining) && (!awaiting_host_tables_ || named != ctx_.own_dpid)) return false;
  if ((accept & kNotForOther) && named != 0 && named != ctx_.own_dpid) return false;
  return true;
}

bool Receiver::every_game_knows_its_tables() const {
  for (const GameHandlers* game : games_)
    if (!game->tables_known()) return false;
  return true;
}

void Receiver::show_chat(const StatePacket& rx, std::uint32_t /*sender*/) {
  show_chat_line(ctx_, rx.name_text(), rx.chat_text());
}

void Receiver::apply_state_sync(const StatePacket& rx, std::uint32_t /*sender*/) {
  // The Reversi tables come with their seat holders in a message of their
  // own (MSG_SEAT_HOLDERS), taken by a newcomer only.
  StatePacket& sp = ctx_.sp;
  sp.bingo_open = rx.bingo_open;
  std::memcpy(sp.old_maid_table_state, rx.old_maid_table_state, sizeof sp.old_maid_table_state);
  for (GameHandlers* game : games_) game->state_synced(rx);
  // A joining client's first sync: what came before it was newer.
  stop_awaiting_host_tables();
}

}  // namespace tarvik
