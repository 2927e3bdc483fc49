// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/context.h"

namespace tarvik {

void Context::start_afresh() {
  sp = StatePacket{};
  own_dpid = 0;
  host_flag = 0;
  player_count = 0;
  room_title.clear();
  sel_row = 0;
  menu_open = 0;
  menu_item = 0;
  reserved = 0;
  input_ready = 0;
  timeline.clear();
}

bool Context::send_state(int type, const char* fail_text) {
  sp.type = type;
  if (win.send(sp) >= 0) return true;
  timeline.tell(fail_text, kPlayerCaption, MsgIcon::Warning);
  return false;
}

}  // namespace tarvik
