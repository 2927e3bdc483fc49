// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A full lounge at play, in one process: 50 players, each the real games
// behind the real receive side, joined by an in-memory bus that delivers
// every message to every other player in one order, as the session does.
// Each plays as the soak's players play (bot_play.h), but at about a human
// pace and on a clock of its own, so that a seed gives the same play every
// time. What they send, kept in order with the sender, is the lounge's
// traffic for the benchmarks.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bot_play.h"
#include "games/games.h"
#include "receive/inbox.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "record/context.h"
#include "record/message_types.h"
#include "record/sjis.h"
#include "record/window_port.h"
#include "support/fake_window.h"

namespace tarvik::bench {

inline constexpr int kPlayers = 50;

struct SentRecord {
  int player;
  StatePacket packet;
};

// The kinds of message the figures are given for.
enum class Kind { Chat, ReversiMove, BingoBall, OldMaidTurn, Other, Count };
inline const char* const kKindNames[] = {"chat", "Reversi move", "Bingo ball", "Old Maid turn", "other"};

inline Kind kind_of(const StatePacket& p) {
  switch (p.type) {
    case MSG_CHAT: return Kind::Chat;
    case MSG_MOVE:
    case MSG_PASS: return Kind::ReversiMove;
    case MSG_BINGO_BALL: return Kind::BingoBall;
    case MSG_OLD_MAID_HANDS:
    case MSG_OLD_MAID_TURN:
    case MSG_OLD_MAID_TURN_END:
    case MSG_OLD_MAID_PICK_MARKS:
    case MSG_OLD_MAID_PICK:
    case MSG_OLD_MAID_MOVE: return Kind::OldMaidTurn;
    default: return Kind::Other;
  }
}

inline const char* const kLines[] = {
    "こんにちは", "よろしくお願いします！", "だれかリバーシやりませんか？", "ビンゴもうすぐ始まるよ",
    "ババ抜き強すぎ", "いまの一手はすごかった", "おつかれさまでした", "ちょっと休憩します",
    "また明日ね", "次は負けないぞ", "あと一枚でビンゴなのに……", "ｗｗｗ",
};

class BusLounge {
 public:
  explicit BusLounge(std::uint64_t seed) {
    for (int i = 0; i < kPlayers; ++i) players_.push_back(std::make_unique<Player>(*this, i, seed));
    for (auto& p : players_)
      for (auto& other : players_) p->players.add(other->ctx.own_dpid, other->ctx.own_name);
    // The host's tables, as a newcomer takes them after joining.
    Player& host = *players_.front();
    StatePacket tables = host.ctx.sp;
    host.games.reversi().write_holders(tables);
    tables.type = MSG_SEAT_HOLDERS;
    for (auto& p : players_)
      if (p.get() != &host) p->receiver.handle(host.ctx.own_dpid, tables.bytes());
  }

  // Everything the players send in `seconds` of play.
  std::vector<SentRecord> play(long long seconds) {
    for (;;) {
      long long next = seconds * 1000 + 1;
      for (auto& p : players_) {
        next = std::min(next, p->next_action);
        if (p->win.hall_timer_starts > 0) next = std::min(next, p->next_tick);
      }
      if (next > seconds * 1000) break;
      now_ = next;
      for (auto& p : players_) {
        if (p->win.hall_timer_starts > 0 && p->next_tick <= now_) {
          p->games.bingo().clock_fired(p->inbox);
          p->next_tick = now_ + p->games.hall_tick_ms();
          deliver();
        }
        if (p->next_action <= now_) {
          p->bot.act();
          // About a human's pace: one step every five seconds or so.
          p->next_action = now_ + 1000 + p->bot.pick(8000);
          deliver();
        }
      }
    }
    return std::move(sent_);
  }

  // Each player's record as it stands.
  std::vector<StatePacket> records() const {
    std::vector<StatePacket> out;
    for (const auto& p : players_) out.push_back(p->ctx.sp);
    return out;
  }

 private:
  struct Player {
    Player(BusLounge& lounge, int index, std::uint64_t seed)
        : game_rng(seed * 1000 + static_cast<std::uint64_t>(index)),
          bot(ctx, games, inbox, setup(lounge, index, seed)) {
      ctx.own_dpid = 0x100 + static_cast<std::uint32_t>(index);
      ctx.hosts_session = index == 0 ? 1 : 0;
      char name[16];
      std::snprintf(name, sizeof name, "%02d", index);
      ctx.own_name = sjis::from_utf8("プレイヤー") + name;
      ctx.sp.set_name(ctx.own_name);
      ctx.sp.marker = kMarker;
      ctx.sp.screen = kScreenLobby;
      ctx.player_count = kPlayers;
      games.name_waiting_room();
      win.on_send = [&lounge, index](const StatePacket& p) {
        lounge.queue_.emplace_back(index, p);
        lounge.sent_.push_back({index, p});
        return 0;
      };
      receiver.lobby_opened();
      inbox.start();
      ctx.input_ready = true;
      next_action = 500 + 97 * index;
    }
    bench::BotPlay::Setup setup(BusLounge& lounge, int index, std::uint64_t seed) {
      bench::BotPlay::Setup s;
      s.seed = seed * 7919 + static_cast<std::uint64_t>(index);
      s.chatter = index % 3 == 0;
      s.now_ms = [&lounge] { return lounge.now_; };
      s.line = [index](long long seq) {
        return sjis::from_utf8(kLines[static_cast<std::size_t>(seq + index) % std::size(kLines)]);
      };
      return s;
    }

    testing::FakeWindow win;
    Context ctx{win};
    PlayerTable players;
    Receiver receiver{ctx, players};
    std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> waiting;
    Inbox inbox{[this](std::uint32_t& from, std::vector<std::uint8_t>& data) {
                  if (waiting.empty()) return false;
                  from = waiting.front().first;
                  data = std::move(waiting.front().second);
                  waiting.pop_front();
                  return true;
                },
                [this](std::uint32_t from, std::span<const std::uint8_t> data) { receiver.handle(from, data); },
                ctx.timeline};
    Random game_rng;
    Games games{ctx, receiver, game_rng};
    bench::BotPlay bot;
    long long next_action = 0;
    long long next_tick = 0;
  };

  // Every message to every other player, one at a time in send order, and
  // what handling it makes them send; each player's window runs the frames
  // of what the games animate before the next message is handed out.
  void deliver() {
    for (;;) {
      for (auto& p : players_) p->win.run_frames(p->ctx.timeline);
      if (queue_.empty()) break;
      auto [from, packet] = queue_.front();
      queue_.pop_front();
      const std::uint32_t id = players_[static_cast<std::size_t>(from)]->ctx.own_dpid;
      for (auto& p : players_) {
        if (p->ctx.own_dpid == id) continue;
        p->waiting.emplace_back(id, std::vector<std::uint8_t>(packet.bytes().begin(), packet.bytes().end()));
        p->inbox.notify();
      }
    }
  }

  std::vector<std::unique_ptr<Player>> players_;
  std::deque<std::pair<int, StatePacket>> queue_;
  std::vector<SentRecord> sent_;
  long long now_ = 0;
};

}  // namespace tarvik::bench
