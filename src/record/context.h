// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the subsystems of the core share: the local copy of the state record,
// the few local values several of them read, and the window.
#include <cstdint>
#include <string>

#include "record/state_packet.h"
#include "record/timeline.h"
#include "record/window_port.h"

namespace tarvik {

// Texts of the send warning boxes.
inline constexpr const char* kSendFailed = "通常メッセージ送信失敗";
inline constexpr const char* kPlayerDataSendFailed = "プレイヤーデータ送信失敗";
inline constexpr const char* kPlayerCaption = "ぷれいや～";

struct Context {
  explicit Context(WindowPort& window) : win(window) {}

  WindowPort& win;
  // What takes more than one frame or waits for the player's answer.
  Timeline timeline{win};

  StatePacket sp{};             // this client's copy of the shared state

  // Local values, never sent.
  std::string own_name;         // CP932, at most 14 bytes
  std::uint32_t own_dpid = 0;
  bool hosts_session = false;
  std::int32_t player_count = 0;
  std::string room_title;       // CP932; "待合室" once the lobby is open

  // The lobby's pointer and menu state, which the games read too.
  int selected_row = 0;
  bool menu_open = false;
  int lit_menu_item = 0;
  bool holds_reservation = false;
  bool input_ready = false;  // the pointer and buttons act (joined, no stone turning, no card flying)

  // Everything as when the program started, but the player's name: for a
  // client that lost its session and goes back to the set-up.
  void start_afresh();

  // The one way a message leaves this client: stamps the type, sends the
  // whole record to everybody; on failure tells it in a warning box
  // (fail_text, UTF-8) and keeps the local change. True when the send
  // succeeded.
  bool send_state(int type, const char* fail_text = kSendFailed);
  // The same with a newcomer's id in param1 of what is sent (the record's
  // own param1 stays as it was): the host's tables name whom they are for.
  bool send_state_naming(int type, std::uint32_t newcomer, const char* fail_text = kSendFailed);
};

}  // namespace tarvik
