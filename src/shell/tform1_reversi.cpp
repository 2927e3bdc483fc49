// The Reversi tables in the window: the lobby's menu hands over to them, the
// router draws them and passes them the mouse, the receive side their messages.
#include "net/caption.h"
#include "net/chat.h"
#include "shell/tform1.h"

namespace tarvik {

void TForm1::reversi_init() {
  reversi_.msg_c = [this] { msg_c(ctx_); };
  reversi_.fn_caption = [this] { fn_caption(ctx_); };
  reversi_rules_.points_changed = [this] { fn_caption(ctx_); };
  screens_.set_reversi(&reversi_);
  lounge_.receiver().set_reversi(&reversi_);

  LobbyHandovers& h = lobby_.handovers();
  h.o_yoyaku = [this] { reversi_.o_yoyaku(); };
  h.o_y_can = [this] { reversi_.o_y_can(); };
  h.spectate = [this] {
    ctx_.sp.screen = ctx_.sel_row;
    msg_c(ctx_);
    redraw();
  };
}

}  // namespace tarvik
