// SPDX-License-Identifier: GPL-3.0-or-later
#include "lobby/screen_router.h"

namespace tarvik {

// Ranges are kept in the order they are added, and for_screen returns the first one that holds n,
// so where two ranges overlap the earlier add wins.
void ScreenRouter::add(int first, int last, Screen* screen) { ranges_.push_back({first, last, screen}); }

Screen* ScreenRouter::for_screen(int n) const {
  for (const Range& r : ranges_)
    if (n >= r.first && n <= r.last) return r.screen;
  return nullptr;
}

bool ScreenRouter::takes_input(int x, int y) const {
  // Both edges are shut out: x of 0 or 480 and y of 0 or 280 are dropped, as is every event before
  // input_ready is set.
  return ctx_.input_ready && x >= 1 && x <= 479 && y >= 1 && y <= 279;
}

void ScreenRouter::pointer_moved(int x, int y) {
  if (!takes_input(x, y)) return;
  // The screen number is read from the context at each event, so after a screen change the very
  // next move already goes to the new screen.
  const int screen = ctx_.sp.screen;
  if (Screen* s = for_screen(screen)) s->mouse_move(screen, x, y);
}

void ScreenRouter::button_released(MouseButton button, int x, int y) {
  if (!takes_input(x, y)) return;
  const int screen = ctx_.sp.screen;
  if (Screen* s = for_screen(screen)) s->mouse_up(screen, button, x, y);
}

void ScreenRouter::paint(int screen, MediaEngine& engine) {
  if (Screen* s = for_screen(screen)) s->paint(screen, engine);
}

}  // namespace tarvik
