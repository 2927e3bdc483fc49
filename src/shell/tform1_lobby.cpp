// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's mouse: both handlers go to the screen router, which
// hands them to the screen on show.
#include "shell/tform1.h"

namespace tarvik {
namespace {

MouseButton button_of(Qt::MouseButton b) {
  if (b == Qt::LeftButton) return MouseButton::Left;
  if (b == Qt::RightButton) return MouseButton::Right;
  return MouseButton::Other;
}

}  // namespace

// Pointer moves while a message or another action is handled are stale by
// the time it ends: they are dropped. A release is judged by input_ready and
// by the state it is made in (a click during a turning stone is not kept for
// later, and one made outside this client's turn never becomes its move),
// then runs when nothing else touches the shared state.
void TForm1::FormMouseMove(int x, int y) {
  if (lounge_.inbox().busy()) return;
  lounge_.inbox().exclusive([this, x, y] { games_->screens().FormMouseMove(x, y); });
}

void TForm1::FormMouseUp(Qt::MouseButton button, int x, int y) {
  if (ctx_.input_ready != 1) return;
  lounge_.inbox().exclusive(games_->mouse_up(button_of(button), x, y));
}

}  // namespace tarvik
