// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records as a lounge's players send them, made with the record's own
// setters: a player in the lobby with the Reversi tables set up, then what
// one message of each kind changes.
#include <cstring>

#include "delta/record_coding.h"
#include "record/message_types.h"
#include "record/state_packet.h"

namespace tarvik::net::delta::testing {

inline Record record_of(const StatePacket& p) {
  Record r;
  std::memcpy(r.data(), p.bytes().data(), r.size());
  return r;
}

inline StatePacket lobby_player(const char* name) {
  StatePacket p{};
  p.set_name(name);
  p.marker = kMarker;
  p.screen = kScreenLobby;
  p.sender_dpid = 0x1234;
  p.points = 1000;
  for (int t = 0; t < kReversiTables; ++t) {
    p.cell(3, 3, t) = p.cell(4, 4, t) = 1;
    p.cell(3, 4, t) = p.cell(4, 3, t) = 2;
  }
  return p;
}

inline StatePacket chat(StatePacket p, const char* text) {
  p.type = MSG_CHAT;
  p.set_chat_text(text);
  return p;
}

inline StatePacket reversi_move(StatePacket p, int table, int x, int y) {
  p.type = MSG_MOVE;
  p.screen = table + 1;
  p.param1 = table + 1;
  p.param2 = x;
  p.param3 = y;
  p.cell(x, y, table) = 1;
  p.cell(3, 4, table) = 1;
  return p;
}

inline StatePacket bingo_ball(StatePacket p, int index, int ball) {
  p.type = MSG_BINGO_BALL;
  p.screen = kScreenBingo;
  p.bingo_open = 1;
  p.bingo_balls[index] = ball;
  p.bingo_stage = index + 1;
  return p;
}

}  // namespace tarvik::net::delta::testing
