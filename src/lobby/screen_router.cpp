// SPDX-License-Identifier: GPL-3.0-or-later
#include "lobby/screen_router.h"

#include "record/state_packet.h"

namespace tarvik {

Screen* ScreenRouter::for_screen(int n) const {
  if (n == kScreenLobby) return lobby_;
  if (n >= 1 && n <= kReversiTables) return reversi_;
  if (n == kScreenBingo) return bingo_;
  if (n >= kScreenOldMaidFirst && n < kScreenOldMaidFirst + kOldMaidTables) return oldmaid_;
  return nullptr;
}

bool ScreenRouter::takes_input(int x, int y) const {
  return ctx_.input_ready == 1 && x >= 1 && x <= 479 && y >= 1 && y <= 279;
}

void ScreenRouter::FormMouseMove(int x, int y) {
  if (!takes_input(x, y)) return;
  const int screen = ctx_.sp.screen;
  if (Screen* s = for_screen(screen)) s->mouse_move(screen, x, y);
}

void ScreenRouter::FormMouseUp(MouseButton button, int x, int y) {
  if (!takes_input(x, y)) return;
  const int screen = ctx_.sp.screen;
  if (Screen* s = for_screen(screen)) s->mouse_up(screen, button, x, y);
}

void ScreenRouter::paint(int screen, MediaEngine& engine) {
  if (Screen* s = for_screen(screen)) s->paint(screen, engine);
}

}  // namespace tarvik
