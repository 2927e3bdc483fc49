// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shared state record: every client's copy of the lounge, and the only
// message the clients exchange. 2244 bytes, little-endian, laid out exactly as
// it travels on the wire.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvik {

static_assert(std::endian::native == std::endian::little,
              "the record is sent as it lies in memory: little-endian hosts only");

inline constexpr std::size_t kPacketSize = 2244;
inline constexpr int kMarker = 100;            // set once the lobby has opened
inline constexpr std::size_t kNameMax = 14;    // bytes of a player name
inline constexpr std::size_t kNameField = 21;
inline constexpr std::size_t kTextField = 271;
inline constexpr std::size_t kTextMax = 270;   // bytes of a chat text
inline constexpr int kReversiTables = 5;
inline constexpr int kBoardSize = 8;
inline constexpr int kBingoBalls = 11;
inline constexpr int kOldMaidTables = 5;
inline constexpr int kOldMaidSeats = 4;
inline constexpr int kOldMaidSlots = 14;

// Screen numbers: where a client is, in every message it sends.
inline constexpr int kScreenLobby = 0;
inline constexpr int kScreenBingo = 6;
inline constexpr int kScreenOldMaidFirst = 7;

struct StatePacket {
  // --- frame ---
  std::int32_t type;                     // 0   message type 0..30
  char name[kNameField];                 // 4   sender's name
  char text[kTextField];                 // 25  chat text
  std::uint32_t sender_dpid;             // 296 read only in an announce
  std::int32_t marker;                   // 300 100 once the lobby is open
  std::int32_t screen;                   // 304 sender's screen
  std::int32_t param1;                   // 308
  std::int32_t param2;                   // 312
  std::int32_t param3;                   // 316
  std::int32_t points;                   // 320 never copied by receivers
  // --- Reversi ---
  std::int32_t board[kBoardSize][kBoardSize][kReversiTables];  // 324 [column x][row y][table t]
  std::int32_t table_state[kReversiTables];                     // 1604 table n at [n - 1]
  char seat_name[kReversiTables][2][kNameField];               // 1624
  // --- Bingo ---
  std::uint8_t bingo_open;               // 1834
  std::uint8_t bingo_new_game;           // 1835
  std::uint32_t bingo_hall_host;         // 1836 the hall's host as the sender knows it, 0 none
  std::int32_t bingo_balls[kBingoBalls]; // 1840
  std::int32_t bingo_stage;              // 1884
  // --- Old Maid ---
  std::int32_t old_maid_table_state[kOldMaidTables];          // 1888 table t (1..5) at [t - 1]
  char old_maid_seat_name[kOldMaidSeats][kNameField];           // 1908
  std::int32_t old_maid_cards[kOldMaidSlots][kOldMaidSeats];    // 1992 [slot j][seat s]
  std::uint8_t old_maid_dealt;                                  // 2216 1 once the cards are dealt
  std::uint8_t old_maid_spare[3];                               // 2217
  // One field, two meanings: see next_free_seat() and turn_seat().
  std::int32_t old_maid_seat_or_turn;                           // 2220
  std::int32_t old_maid_target;                                 // 2224 the seat the turn draws from
  std::uint8_t old_maid_pick_marks[kOldMaidSlots];              // 2228
  std::uint8_t old_maid_spare2[2];                              // 2242

  // Reversi cell of column x, row y, table t (all from 0).
  std::int32_t& cell(int x, int y, int t) { return board[x][y][t]; }
  std::int32_t cell(int x, int y, int t) const { return board[x][y][t]; }

  // Old Maid card in slot j of seat s.
  std::int32_t& old_maid_card(int slot, int seat) { return old_maid_cards[slot][seat]; }
  std::int32_t old_maid_card(int slot, int seat) const { return old_maid_cards[slot][seat]; }

  // Old Maid, before the deal: the seat the next player to sit down takes
  // (4 when every seat is taken).
  std::int32_t& next_free_seat() { return old_maid_seat_or_turn; }
  std::int32_t next_free_seat() const { return old_maid_seat_or_turn; }
  // Old Maid, once dealt: the seat whose turn it is; after the end, the seat
  // left holding the joker.
  std::int32_t& turn_seat() { return old_maid_seat_or_turn; }
  std::int32_t turn_seat() const { return old_maid_seat_or_turn; }

  // Text fields, as CP932 bytes. Reads stop at the field's end; writes cut
  // at a character boundary.
  std::string name_text() const;
  void set_name(std::string_view cp932);            // at most 14 bytes
  std::string chat_text() const;
  void set_chat_text(std::string_view cp932);       // at most 270 bytes
  std::string seat_name_text(int t, int s) const;
  void set_seat_name(int t, int s, std::string_view cp932);  // at most 20 bytes
  std::string old_maid_seat_name_text(int s) const;
  void set_old_maid_seat_name(int s, std::string_view cp932);  // at most 20 bytes

  std::span<const std::uint8_t, kPacketSize> bytes() const;
  // A received message becomes a record only when it has exactly the record's size.
  static bool from_bytes(std::span<const std::uint8_t> data, StatePacket& out);
};

#define TARVIK_AT(field, off) static_assert(offsetof(StatePacket, field) == (off), #field " offset")
TARVIK_AT(type, 0);
TARVIK_AT(name, 4);
TARVIK_AT(text, 25);
TARVIK_AT(sender_dpid, 296);
TARVIK_AT(marker, 300);
TARVIK_AT(screen, 304);
TARVIK_AT(param1, 308);
TARVIK_AT(param2, 312);
TARVIK_AT(param3, 316);
TARVIK_AT(points, 320);
TARVIK_AT(board, 324);
TARVIK_AT(table_state, 1604);
TARVIK_AT(seat_name, 1624);
TARVIK_AT(bingo_open, 1834);
TARVIK_AT(bingo_new_game, 1835);
TARVIK_AT(bingo_hall_host, 1836);
TARVIK_AT(bingo_balls, 1840);
TARVIK_AT(bingo_stage, 1884);
TARVIK_AT(old_maid_table_state, 1888);
TARVIK_AT(old_maid_seat_name, 1908);
TARVIK_AT(old_maid_cards, 1992);
TARVIK_AT(old_maid_dealt, 2216);
TARVIK_AT(old_maid_spare, 2217);
TARVIK_AT(old_maid_seat_or_turn, 2220);
TARVIK_AT(old_maid_target, 2224);
TARVIK_AT(old_maid_pick_marks, 2228);
TARVIK_AT(old_maid_spare2, 2242);
#undef TARVIK_AT
static_assert(sizeof(StatePacket) == kPacketSize, "record size");
static_assert(std::is_standard_layout_v<StatePacket> && std::is_trivially_copyable_v<StatePacket>);

}  // namespace tarvik
