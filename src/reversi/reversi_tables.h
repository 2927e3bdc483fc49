#pragma once
// The five Reversi tables over the network: seat reservations from the lobby,
// the table screen with its pointer and clicks, and the messages that keep
// every client's copy of the tables in step. Nobody arbitrates; every client
// applies the same rules to the same messages in the same order.
#include <cstdint>
#include <string_view>

#include "lobby/screen.h"
#include "net/context.h"
#include "net/game_handlers.h"
#include "net/message_types.h"
#include "reversi/reversi_rules.h"

namespace tarvik {

class ReversiTables : public ReversiHandlers, public Screen {
 public:
  ReversiTables(Context& ctx, ReversiRules& rules);

  // The table screens 1..5; any mouse button acts there.
  void paint(int n, MediaEngine& engine) override;
  void mouse_move(int n, int x, int y) override;
  void mouse_up(int n, MouseButton button, int x, int y) override;

  // What the receive side hands over.
  void lobby_opened() override;
  void player_left(const PlayerEntry& player) override { on_player_left(player.dpid); }
  void state_synced() override { forget_holders(); }

  // From the lobby menu, for table sel_row.
  void o_yoyaku();
  void o_y_can();
  // Watches table sel_row: its screen, with a fresh chat log.
  void spectate();

  // Received messages; sender is the id the session vouches for.
  void on_reserve(const StatePacket& in, std::uint32_t sender) override;
  void on_game_start(const StatePacket& in, std::uint32_t sender) override;
  void on_cancel(const StatePacket& in, std::uint32_t sender) override;
  void on_move(const StatePacket& in, std::uint32_t sender) override;
  void on_pass(const StatePacket& in, std::uint32_t sender) override;
  void on_leave(const StatePacket& in, std::uint32_t sender) override;
  // A player left the session: the tables it sat at are freed.
  void on_player_left(std::uint32_t id);
  // The state sync replaced every table: who holds a seat is unknown now.
  void forget_holders();

  void o_seat_set(int t, int s, std::string_view name);
  void o_seat_clear(int t, int s);

  // The id that holds seat s of table t as this client knows it; 0 unknown.
  std::uint32_t holder(int t, int s) const { return holder_[t][s]; }

  int cursor_x = 0;
  int cursor_y = 0;

 private:
  void return_to_lobby();
  void lose_seat(int t);
  bool claims_cross(int t, int seat, std::uint32_t sender) const;
  bool sits_at(int t, int seat, std::uint32_t sender) const;

  Context& ctx_;
  ReversiRules& rules_;
  std::uint32_t holder_[kReversiTables][2] = {};
  // This client paid for the game now running at its table.
  bool paid_ = false;
};

// A table number 1..5 from a received screen, or 0 when out of range.
constexpr int table_of_screen(int screen) { return screen >= 1 && screen <= kReversiTables ? screen : 0; }

}  // namespace tarvik
