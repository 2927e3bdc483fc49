// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five Old Maid tables over the network. The client that opened a table
// (its host) deals, decides whose turn it is, applies every draw, plays the
// computer seats and detects the end; the others show what its messages say
// and send their own picks, turn ends and hand arrangements. This class is
// the Old Maid handlers of the receive side. Who holds the seats (Seats), who runs each table
// (TableHosts), whose turn comes next (old_maid_turn.h), the hands
// (old_maid_deck.h) and the card's flight (CardFlight) are kept apart from
// it; the flow is in old_maid_tables.cpp, the received messages and players
// coming and going in old_maid_messages.cpp. The table screen
// (old_maid_screen.h) draws the tables and asks them to act.
//
// Every client at a table holds the whole game (all hands travel in every
// message), so a vanished player costs the table nothing: the computer takes
// a vanished player's seat with its hand, and when the host vanishes the
// seated human with the lowest id runs the table from the hands it last had,
// announcing itself with 17 and 19. Only a table with no human seated
// closes.
#include <cstdint>
#include <functional>
#include <string_view>

#include "record/context.h"
#include "receive/game_handlers.h"
#include "receive/receiver.h"
#include "record/random.h"
#include "oldmaid/old_maid_computer.h"
#include "oldmaid/old_maid_deck.h"
#include "oldmaid/old_maid_flight.h"
#include "oldmaid/old_maid_seats.h"
#include "oldmaid/old_maid_table_hosts.h"
#include "oldmaid/old_maid_turn.h"

namespace tarvik {

class OldMaidTables : public GameHandlers {
 public:
  OldMaidTables(Context& ctx, Random& rng);

  // Hands the receive side this game, a handler for each of its message
  // types, and whether this client runs its table (some messages go only
  // to the table's host).
  void register_with(Receiver& receiver);

  // What the receive side hands over; sender is the id the session vouches for.
  bool is_table_host() const { return hosts_table; }
  void player_joined(std::uint32_t id) override;
  void player_left(const PlayerEntry& player) override;
  void state_synced(const StatePacket& sync) override;
  void on_table(const StatePacket& in, std::uint32_t sender);
  void on_ask(const StatePacket& in, std::uint32_t sender);
  void on_data(const StatePacket& in, std::uint32_t sender);
  void on_join(const StatePacket& in, std::uint32_t sender);
  void on_cards(const StatePacket& in, std::uint32_t sender);
  void on_turn(const StatePacket& in, std::uint32_t sender);
  void on_turn_end(const StatePacket& in, std::uint32_t sender);
  void on_marks(const StatePacket& in, std::uint32_t sender);
  void on_pick(const StatePacket& in, std::uint32_t sender);
  void on_reset(const StatePacket& in, std::uint32_t sender);
  void on_end(const StatePacket& in, std::uint32_t sender);
  void on_move(const StatePacket& in, std::uint32_t sender);

  // From the lobby menu: opens or enters table selected_row.
  void open_table();
  // The window closes: a table this client runs or sits at closes with it.
  void leave_on_close();

  // The table flow.
  void close_table();
  void clear_seats();
  void send_seats();
  void sit_down();
  void name_next_seat(std::string_view name);
  void deal_and_start();
  void next_turn();
  void pick_card(int slot);
  void end_turn();
  void end_if_finished();
  void back_to_waiting();
  // Hand operations that send the cards.
  void rotate_hand_and_send(int direction, int seat);
  void shuffle_hand_and_send(int seat);
  // Moves a card from source to drawer with its flight (the host announces
  // it); it lands when the flight's frames on the timeline have run.
  void move_card(int drawer, int slot, int source);
  // The host tells the table whose turn it is (type 23).
  void send_turn();

  // The table this client is at, 1..5 (0 none); the host of table t (1..5)
  // as this client knows it (0 unknown); who holds seat s (0 unknown).
  int table() const { return table_; }
  std::uint32_t table_host(int t) const { return hosts_.host(t - 1); }
  std::uint32_t holder(int s) const { return seats_.holder(s); }
  // What the table host expects of the turn seat.
  TurnPhase turn_phase() const { return turn_phase_; }

  // Local state of the table this client is at (never sent).
  bool hosts_table = false;
  bool knows_seats = false;
  bool seated = false;
  int own_seat = 0;
  bool computer_seat[kOldMaidSeats] = {true, true, true, true};
  // What this client, seated at the turn, may do now.
  TurnPhase own_phase = TurnPhase::None;
  bool game_over = false;
  CardFlight flight;

  // Called whenever the seats are cleared (a table opened, reset or left).
  std::function<void()> seats_cleared;

 private:
  friend class OldMaidComputer;

  bool at_table() const;
  bool from_host(std::uint32_t sender) const;
  // Nobody has sat down and no card is dealt: two openers may still cross.
  bool table_fresh() const;
  // Who runs the table if its host is gone (see Seats::next_host).
  std::uint32_t next_host() const { return seats_.next_host(ctx_.sp, game_over); }
  // Whether a claim of this table from sender counts, its host being unknown.
  bool may_claim(std::uint32_t sender) const;
  void seat_to_computer(int s);
  void take_over();
  // The table host plays on from the turn as it stands.
  void resume_turn();
  void announce_table();
  void close_locally();
  void become_guest(std::uint32_t winner);
  void answer_join(int seat, std::uint32_t joiner);
  void end_game();
  void apply_pick(int slot, bool announce_arrange);
  void after_pick(int turn, bool announce_arrange);
  void going_out_check();
  void gain(int points);

  Context& ctx_;
  Random& rng_;
  OldMaidComputer computer_;
  int table_ = 0;
  TableHosts hosts_;
  Seats seats_;
  TurnPhase turn_phase_ = TurnPhase::None;
  // This client has picked in the turn it holds now: a repeated turn message
  // does not give it a second pick.
  bool picked_ = false;
};

}  // namespace tarvik
