// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a headless player plays: at random, but only what the screens allow,
// through the same mouse entry points and the same handling order as the
// window. All choices come from the seed, so a run can be repeated. The soak
// run's players (lounge_bot.cpp) play so on real sessions, the traffic
// benchmark's on an in-memory bus.
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "games/games.h"
#include "oldmaid/old_maid_deck.h"
#include "receive/inbox.h"
#include "record/chat.h"
#include "record/context.h"

namespace tarvik::bench {

class BotPlay {
 public:
  struct Setup {
    std::uint64_t seed = 1;
    bool chatter = false;                       // mostly talks in the waiting room
    std::function<long long()> now_ms;          // the clock a long game is judged by
    std::function<std::string(long long)> line;  // the chat line with this number (CP932)
    std::function<void(long long)> said;        // a line went out
  };

  BotPlay(Context& ctx, Games& games, Inbox& inbox, Setup setup)
      : ctx_(ctx), games_(games), inbox_(inbox), setup_(std::move(setup)), rng_(setup_.seed) {}

  int pick(int n) { return n < 1 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // One step of play, chosen by the screen the player is on.
  void act() {
    const int screen = ctx_.sp.screen;
    if (screen == kScreenLobby)
      act_lobby();
    else if (screen >= 1 && screen <= kReversiTables)
      act_reversi(screen);
    else if (screen == kScreenBingo)
      act_bingo();
    else if (screen >= kScreenOldMaidFirst && screen < kScreenOldMaidFirst + kOldMaidTables)
      act_oldmaid();
  }

 private:
  bool chance(int percent) { return pick(100) < percent; }

  // The window's way in: a pointer move, then a release, each run when no
  // message is being handled.
  void move(int x, int y) {
    inbox_.run_action([this, x, y] { games_.screens().pointer_moved(x, y); });
  }
  void click(int x, int y, MouseButton b = MouseButton::Left) {
    move(x, y);
    if (!ctx_.input_ready) return;
    inbox_.run_action(games_.action_for_release(b, x, y));
  }

  void go_to_page(int page) {
    Lobby& lobby = games_.lobby();
    for (int i = 0; i < 3 && lobby.page() != page; ++i)
      click(lobby.page() < page ? 464 : 16, 16);
  }

  static int row_y(int k) { return 32 * k + 16; }

  void act_lobby() {
    // A reservation waits in the lobby for an opponent, or is given up.
    if (ctx_.holds_reservation) {
      if (chance(10)) {
        move(100, row_y(reserved_row_));
        click(300, row_y(2));  // 予約取消
      } else if (chance(50)) {
        say();
      }
      return;
    }
    if (ctx_.menu_open) click(100, 200, MouseButton::Right);
    // A chatter seldom leaves the waiting room.
    const int r = setup_.chatter && chance(85) ? pick(55) : pick(100);
    if (r < 55) {
      say();
    } else if (r < 70) {
      go_to_page(Lobby::kReversiPage);
      const int k = 1 + pick(kReversiTables);
      move(100, row_y(k));
      click(100, row_y(k));
      const int state = ctx_.sp.table_state[k - 1];
      reserved_row_ = k;
      if (state < 2) click(300, row_y(1));                   // 予約
      else if (chance(30)) click(300, row_y(3));             // 観戦
      else click(100, 200, MouseButton::Right);
    } else if (r < 80) {
      go_to_page(Lobby::kBingoPage);
      move(100, row_y(1));
      click(100, row_y(1));
      click(300, row_y(1));  // 参加
    } else if (r < 92) {
      go_to_page(Lobby::kOldMaidPage);
      const int k = 1 + pick(kOldMaidTables);
      move(100, row_y(k));
      click(100, row_y(k));
      click(300, row_y(1));  // 参加
    }
  }

  void say() {
    const long long seq = ++chat_seq_;
    inbox_.run_action([this, seq] {
      if (ctx_.sp.screen != kScreenLobby) return;
      send_chat(ctx_, setup_.line(seq));
      if (setup_.said) setup_.said(seq);
    });
  }

  void act_reversi(int n) {
    ReversiRules& rules = games_.reversi_rules();
    const int t = n - 1;
    const long long now = setup_.now_ms();
    if (table_since_screen_ != n) {
      table_since_screen_ = n;
      table_since_ = now;
    }
    const bool stale = now - table_since_ > 90000;
    if (rules.seated && !rules.game_over && rules.own_turn) {
      std::vector<std::pair<int, int>> legal;
      for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y)
          if (rules.is_legal_move(x, y, t)) legal.emplace_back(x, y);
      if (chance(3) || stale) {
        click(380, 260);  // 退室, mid-game
      } else if (legal.empty()) {
        click(380, 116);  // パス
      } else {
        const auto [x, y] = legal[static_cast<std::size_t>(pick(static_cast<int>(legal.size())))];
        click(34 * x + 5 + 16, 34 * y + 5 + 16);
      }
      return;
    }
    // Over, watching, or an opponent that takes long: now and then leave.
    if (rules.game_over || !rules.seated || stale) {
      if (chance(rules.game_over ? 40 : 10) || stale) click(380, 260);
    } else if (chance(2)) {
      click(380, 260);
    }
  }

  void act_bingo() {
    BingoHall& hall = games_.bingo();
    const int stage = ctx_.sp.bingo_stage;
    if (stage >= 0 && stage <= 4 && chance(60)) {
      const int r = pick(5);
      click(chance(50) ? 96 : 190, 48 + 32 * r + 16);  // a slide
    }
    if (stage == kStageCountdown && hall.has_played && chance(15)) click(430, 240);  // leave
  }

  void act_oldmaid() {
    OldMaidTables& om = games_.old_maid();
    const StatePacket& sp = ctx_.sp;
    if (sp.old_maid_dealt != 1) {
      if (om.knows_seats && !om.seated && chance(50)) {
        click(300, 48);  // sit down
      } else if (om.hosts_table && om.knows_seats && chance(25)) {
        click(300, 112);  // start
      } else if (!om.seated && chance(15)) {
        click(300, 176);  // leave
      }
      return;
    }
    if (om.game_over) {
      if (chance(50)) click(300, 48);  // back to the waiting room
      return;
    }
    if (om.own_phase == TurnPhase::Pick && om.seated) {
      const int target = sp.old_maid_target;
      const int cards = hand_size(sp, target);
      if (target >= 0 && target < kOldMaidSeats && cards > 0) {
        const int k = pick(cards);
        click(16 + 32 * k + 16, 70 * target + 40);
      }
    } else if (om.own_phase == TurnPhase::Arrange && om.seated) {
      const int y0 = 70 * sp.old_maid_seat_or_turn;
      const int r = pick(4);
      if (r == 0) click(8, y0 + 40);
      else if (r == 1) click(472, y0 + 40);
      else if (r == 2) click(220, y0 + 8);
      else click(320, y0 + 8);  // OK: the turn ends
    }
  }

  Context& ctx_;
  Games& games_;
  Inbox& inbox_;
  Setup setup_;
  std::mt19937_64 rng_;
  long long chat_seq_ = 0;
  int reserved_row_ = 1;
  int table_since_screen_ = -1;
  long long table_since_ = 0;
};

}  // namespace tarvik::bench
