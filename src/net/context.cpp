/*
 * Sends the shared record under a given type, and shows a warning box and returns false when
 * sending fails.
 */
#include "net/context.h"

namespace tarvik {

bool Context::send_state(int type, const char* fail_text) {
  sp.type = type;
  if (win.send(sp) >= 0) return true;
  win.message_box(fail_text, kPlayerCaption, MsgIcon::Warning, MsgButtons::Ok);
  return false;
}

}  // namespace tarvik
