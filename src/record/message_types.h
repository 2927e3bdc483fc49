// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message types: the first field of every record on the wire.
namespace tarvik {

inline constexpr int MSG_CHAT = 0;
inline constexpr int MSG_RESERVE = 1;
inline constexpr int MSG_ANNOUNCE = 2;
// The host's state sync and its seat holders name in param1 the newcomer
// they are for (the seat holders of a new host name nobody: 0).
inline constexpr int MSG_STATE_SYNC = 4;
inline constexpr int MSG_GAME_START = 5;
inline constexpr int MSG_CANCEL = 6;
inline constexpr int MSG_MOVE = 7;
inline constexpr int MSG_PASS = 8;
inline constexpr int MSG_LEAVE = 9;
inline constexpr int MSG_BINGO_OPEN = 10;
// A hall player that is not the host goes back to the lobby.
inline constexpr int MSG_BINGO_LEAVE = 11;
inline constexpr int MSG_BINGO_NEW_GAME = 12;
inline constexpr int MSG_BINGO_BALL = 13;
inline constexpr int MSG_BINGO_ASK = 14;
inline constexpr int MSG_BINGO_DATA = 15;
inline constexpr int MSG_BINGO_CLOSE = 16;
inline constexpr int MSG_OLD_MAID_TABLE = 17;
inline constexpr int MSG_OLD_MAID_ASK = 18;
inline constexpr int MSG_OLD_MAID_SEATS = 19;
inline constexpr int MSG_OLD_MAID_SIT = 20;
inline constexpr int MSG_OLD_MAID_HANDS = 22;
inline constexpr int MSG_OLD_MAID_TURN = 23;
inline constexpr int MSG_OLD_MAID_TURN_END = 24;
inline constexpr int MSG_OLD_MAID_PICK_MARKS = 25;
inline constexpr int MSG_OLD_MAID_PICK = 26;
inline constexpr int MSG_OLD_MAID_RESET = 27;
inline constexpr int MSG_OLD_MAID_END = 29;
inline constexpr int MSG_OLD_MAID_MOVE = 30;
// The host's Reversi tables with the id holding each seat, sent to a
// newcomer right after the state sync, and by a new host to whoever waits.
inline constexpr int MSG_SEAT_HOLDERS = 31;
inline constexpr int kMessageTypes = 32;  // 0..31; 3, 21 and 28 are never sent

}  // namespace tarvik
