// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/context.h"

namespace tarvik {

// own_name is left as it is, so the player keeps the name.
void Context::start_afresh() {
  sp = StatePacket{};
  own_dpid = 0;
  hosts_session = false;
  player_count = 0;
  room_title.clear();
  selected_row = 0;
  menu_open = false;
  lit_menu_item = 0;
  holds_reservation = false;
  input_ready = false;
  timeline.clear();
}

bool Context::send_state(int type, const char* fail_text) {
  sp.type = type;
  // A negative result from the window's send is taken as failure.
  if (win.send(sp) >= 0) return true;
  timeline.tell(fail_text, kPlayerCaption, MsgIcon::Warning);
  return false;
}

bool Context::send_state_naming(int type, std::uint32_t newcomer, const char* fail_text) {
  const std::int32_t own_param = sp.param1;
  // The record's own param1 is saved here and put back right after the send, whether it succeeded
  // or not, so only the outgoing copy names the newcomer.
  sp.param1 = static_cast<std::int32_t>(newcomer);
  sp.type = type;
  const int result = win.send(sp);
  sp.param1 = own_param;
  if (result >= 0) return true;
  timeline.tell(fail_text, kPlayerCaption, MsgIcon::Warning);
  return false;
}

}  // namespace tarvik
