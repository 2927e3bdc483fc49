// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Bingo hall (screen 6, drawn by bingo_screen.h): one client hosts it,
// draws the balls and paces the games; every client in the hall runs the
// same stage machine on its own clock, and the host's messages bring the
// others' stage, clock and balls into line with its own. A game is an entry
// countdown, eleven balls and a closing; each player pays 2 points a game and
// wins by the lines of its own card.
//
// Every client remembers which id hosts the hall (the sender of types 10, 12,
// 13 and 15; in the record, so that a newcomer has it from the session
// host's state sync) and which ids are in it (an entrant's 14, the host's messages;
// 11 or the session's departure takes one out). When two clients host at
// once, the lower id keeps the hall on every client and the other stops
// hosting; should the lower id then close the hall, the one that gave way
// hosts again, since the others may have heard that host's open and close
// before its own open. The host's messages count only from the host, sent
// from the hall.
// A host that vanishes is replaced by the hall player with the lowest id,
// which goes on from the balls and stage it last had and says so with 10;
// the hall closes only when nobody is left in it.
#include <cstdint>
#include <set>

#include "bingo/bingo_card.h"
#include "record/context.h"
#include "receive/game_handlers.h"
#include "receive/receiver.h"
#include "record/random.h"

namespace tarvik {

class Inbox;

// Stages of a game (bingo_stage): 0 entry countdown, 1..11 waiting for ball
// s, 12 closing, 13 over (the next tick sets up a new game).
inline constexpr int kStageCountdown = 0;
inline constexpr int kStageClosing = 12;
inline constexpr int kStageOver = 13;
inline constexpr int kHallClockLimit = 60;  // a stage ends when the clock reaches it
inline constexpr int kBingoFee = 2;

// The interval of the hall clock in milliseconds: TARVIK_BINGO_TICK_MS when
// it is a whole number in 10..1000, else 1000. The stage machine counts
// ticks whatever their length.
int hall_tick_ms();

class BingoHall : public GameHandlers {
 public:
  explicit BingoHall(Context& ctx, Random& rng = Random::process());

  // From the lobby's "参加": enters the hall, as its host if it has none.
  void enter_hall();
  // One tick of the hall clock: a step of the stage machine while this
  // client is in the hall, then a redraw whatever the screen.
  void clock_tick();
  // The window's clock fired: the tick runs through the inbox like every
  // user action; ticks that fire while it waits there make no more ticks.
  void clock_fired(Inbox& inbox);
  // The program is closing: a hall host tells everybody the hall is gone.
  void close_on_exit();
  // The screen's buttons in the entry countdown: a new random card; leaving,
  // after the player's yes, the hall (its host closes it) and then its screen.
  void new_card();
  void leave();

  // Hands the receive side this game, a handler for each of its message
  // types, and whether this client has entered the hall (its data goes
  // only to those who have).
  void register_with(Receiver& receiver);

  // What the receive side hands over.
  bool is_hall_host() const { return hosts_hall; }
  bool has_entered_hall() const { return entered_hall; }
  void on_open(const StatePacket& in, std::uint32_t sender);
  void on_leave_hall(const StatePacket& in, std::uint32_t sender);
  void on_new_game(const StatePacket& in, std::uint32_t sender);
  void on_ball(const StatePacket& in, std::uint32_t sender);
  void on_ask(const StatePacket& in, std::uint32_t sender);
  void on_data(const StatePacket& in, std::uint32_t sender);
  void on_close(const StatePacket& in, std::uint32_t sender);
  void player_joined(std::uint32_t id) override;
  void player_left(const PlayerEntry& player) override;
  void state_synced(const StatePacket& sync) override;

  // The host's messages.
  void announce_new_game();   // type 12, a new game
  void announce_stage_end();  // type 13, the stage being left and the new clock
  void send_hall_data();      // type 15, the host's clock, balls and stage
  // Takes the host's clock and balls from a received record.
  void take_hall_data(const StatePacket& in);

  // The id that hosts the hall as this client knows it; 0 none known.
  std::uint32_t hall_host() const { return ctx_.sp.bingo_hall_host; }
  // The other ids this client knows to be in the hall.
  const std::set<std::uint32_t>& hall_players() const { return hall_players_; }

  // Local state, never sent.
  bool hosts_hall = false;     // this client draws the balls
  bool entered_hall = false;   // this client has entered the hall once
  int stage_clock = 0;         // ticks counted towards 60 in this stage
  bool counting_down = false;  // entry countdown (and the reset)
  bool has_played = false;     // has been in an entry countdown: "Play"
  BingoCard card;

 private:
  // A stage's clock: true when this tick ends it.
  bool stage_expires();
  int next_wait();
  void pay_lines();
  void reset_game();
  void leave_for_lobby();
  void close_hall();
  void return_to_lobby();
  // Whether a host message from sender counts: sent from the hall, and from
  // the known host, or from a lower id than it (which then keeps the hall);
  // while no host is known, from the lowest id known in the hall.
  bool speaks_for_hall(const StatePacket& in, std::uint32_t sender) const;
  // Sender hosts the hall from now on; a client that hosted too gives way.
  void follow_host(std::uint32_t sender);
  // The host has vanished and this client is the lowest id in the hall.
  void take_over();

  Context& ctx_;
  Random& rng_;
  std::set<std::uint32_t> hall_players_;
  bool tick_waiting_ = false;
  bool gave_way_ = false;  // gave the hall it opened on this visit to a lower id
};

}  // namespace tarvik
