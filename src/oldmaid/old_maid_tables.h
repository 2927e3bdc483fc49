// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five Old Maid tables over the network. The client that opened a table
// (its host) deals, decides whose turn it is, applies every draw, plays the
// computer seats and detects the end; the others show what its messages say
// and send their own picks, turn ends and hand arrangements. This class is
// the table screen (waiting room and game) and the Old Maid handlers of the
// receive side.
//
// Every client at a table holds the whole game (all hands travel in every
// message), so a vanished player costs the table nothing: the computer takes
// a vanished player's seat with its hand, and when the host vanishes the
// seated human with the lowest id runs the table from the hands it last had,
// announcing itself with 17 and 19. Only a table with no human seated
// closes.
#include <cstdint>
#include <string_view>

#include "lobby/screen.h"
#include "record/context.h"
#include "receive/game_handlers.h"
#include "record/random.h"
#include "oldmaid/old_maid_computer.h"
#include "oldmaid/old_maid_deck.h"

namespace tarvik {

// The card in flight during a transfer; local, read by the screen. Frame k
// of the flight (1..kFlightFrames) puts it 1/k of the way back from where
// it lands towards where it left.
struct CardFlight {
  bool active = false;
  int card = kNoCard;
  int x = 0;
  int y = 0;
  int drawer = 0;
  int source = 0;
  int from_x = 0, from_y = 0;  // the slot it left
  int to_x = 0, to_y = 0;      // the place after the drawer's last card
  void move_to_frame(int k) {
    x = to_x - (to_x - from_x) / k;
    y = to_y - (to_y - from_y) / k + 16;
  }
};

inline constexpr int kFlightFrames = 99;
inline constexpr int kSeatFee = 2;
inline constexpr int kGoingOutPrize = 4;

class OldMaidTables : public OldMaidHandlers, public Screen {
 public:
  OldMaidTables(Context& ctx, Random& rng);

  // The table screens 7..11.
  void paint(int screen, MediaEngine& engine) override;
  void mouse_move(int screen, int x, int y) override;
  void mouse_up(int screen, MouseButton button, int x, int y) override;

  // What the receive side hands over; sender is the id the session vouches for.
  bool is_table_host() const override { return ba_host; }
  void player_joined(std::uint32_t id) override;
  void player_left(const PlayerEntry& player) override;
  void state_synced() override;
  void on_table(const StatePacket& in, std::uint32_t sender) override;
  void on_ask(const StatePacket& in, std::uint32_t sender) override;
  void on_data(const StatePacket& in, std::uint32_t sender) override;
  void on_join(const StatePacket& in, std::uint32_t sender) override;
  void on_cards(const StatePacket& in, std::uint32_t sender) override;
  void on_turn(const StatePacket& in, std::uint32_t sender) override;
  void on_turn_end(const StatePacket& in, std::uint32_t sender) override;
  void on_marks(const StatePacket& in, std::uint32_t sender) override;
  void on_pick(const StatePacket& in, std::uint32_t sender) override;
  void on_reset(const StatePacket& in, std::uint32_t sender) override;
  void on_end(const StatePacket& in, std::uint32_t sender) override;
  void on_move(const StatePacket& in, std::uint32_t sender) override;

  // From the lobby menu: opens or enters table sel_row.
  void ba_open();
  // The window closes: a table this client runs or sits at closes with it.
  void leave_on_close();

  // The table flow.
  void ba_close();
  void ba_deta_Clear();
  void ba_deta_p();
  void ba_play_y();
  void ba_san(std::string_view name);
  void ba_play_set();
  void ba_p_select();
  void ba_cad_se(int slot);
  void end_turn();
  void ba_play_end();
  void ba_b_end_rerurn();
  // Hand operations that send the cards.
  void ba_cad_lr(int direction, int seat);
  void ba_cad_rnd(int seat);
  // Moves a card from source to drawer with its flight (the host announces
  // it); it lands when the flight's frames on the timeline have run.
  void ba_cad_kill(int drawer, int slot, int source);
  // The host tells the table whose turn it is (type 23).
  void send_turn();

  // The table this client is at, 1..5 (0 none); the host of table t (1..5)
  // as this client knows it (0 unknown); who holds seat s (0 unknown).
  int table() const { return table_; }
  std::uint32_t table_host(int t) const { return table_host_[t - 1]; }
  std::uint32_t holder(int s) const { return holder_[s]; }
  // What the host expects of the turn seat: 0 nothing, 1 a pick, 2 the end of its arrangement.
  int turn_phase() const { return turn_phase_; }

  // Local state of the table this client is at (never sent).
  bool ba_host = false;
  bool ba_seat_data = false;
  bool ba_seated = false;
  int ba_my_seat = 0;
  bool ba_com[kOldMaidSeats] = {true, true, true, true};
  int ba_phase = 0;
  bool ba_over = false;
  CardFlight fly;

  // Pointer highlights.
  bool ba_hot_join = false;
  bool ba_hot_start = false;
  bool ba_hot_leave = false;
  bool ba_hot_left = false;
  bool ba_hot_right = false;
  bool ba_hot_shuffle = false;
  bool ba_hot_ok = false;

 private:
  friend class OldMaidComputer;

  bool at_table() const;
  bool from_host(std::uint32_t sender) const;
  // Nobody has sat down and no card is dealt: two openers may still cross.
  bool table_fresh() const;
  // Seat s is held by a human still in the game.
  bool seated_human(int s) const;
  // Who runs the table if its host is gone: the seated human with the
  // lowest id; 0 nobody.
  std::uint32_t next_host() const;
  // Whether a claim of this table from sender counts, its host being unknown.
  bool may_claim(std::uint32_t sender) const;
  void seat_to_computer(int s);
  void take_over();
  // The table host plays on from the turn as it stands.
  void resume_turn();
  void write_holders(StatePacket& p) const;
  void announce_table();
  void forget_host(int t);
  void close_locally();
  void become_guest(std::uint32_t winner);
  void answer_join(int seat, std::uint32_t joiner);
  void end_game();
  void apply_pick(int slot, bool announce_arrange);
  void after_pick(int turn, bool announce_arrange);
  void going_out_check();
  void gain(int points);
  void paint_waiting(MediaEngine& e);
  void paint_game(MediaEngine& e);
  void move_waiting(int x, int y);
  void move_game(int x, int y);
  void up_waiting(int x, int y);
  void up_game(int x, int y);

  Context& ctx_;
  Random& rng_;
  OldMaidComputer computer_;
  int table_ = 0;
  std::uint32_t table_host_[kOldMaidTables] = {};
  // The known host's claim said its table was in use.
  bool in_use_claim_[kOldMaidTables] = {};
  // The table's host left and no host of a table in use has spoken since.
  bool host_vanished_[kOldMaidTables] = {};
  std::uint32_t holder_[kOldMaidSeats] = {};
  int turn_phase_ = 0;
  // This client has picked in the turn it holds now: a repeated turn message
  // does not give it a second pick.
  bool picked_ = false;
};

}  // namespace tarvik
