// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/display.h"

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarvik {

Display::Display(Context& ctx, QWidget* window) : ctx_(ctx), frame_timer_(new QTimer(window)) {
  frame_timer_->setObjectName("frame_timer");
  frame_timer_->setInterval(1);
  QObject::connect(frame_timer_, &QTimer::timeout, window, [this] { frames_.timer_tick(full_screen_); });
  // Pace presents to the display's own rate where it tells one.
  if (QScreen* s = window->screen()) {
    const double hz = s->refreshRate();
    if (hz >= 30 && hz <= 240) engine_.set_frame_interval(std::chrono::nanoseconds(std::int64_t(1e9 / hz)));
  }
}

bool Display::set_up(bool full_screen, FrameTarget* target) { return frames_.set_up(full_screen ? 1 : 0, target); }

void Display::fail(MediaEngine& engine) {
  // The failure is told in the exit status.
  engine.release_all();
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

void Display::run_full_screen_loop() {
  // Input, menus and the other timers run inside the event processing here;
  // choosing "FULL OFF" clears the flag from inside this loop.
  while (full_screen_ && !QCoreApplication::closingDown()) {
    frames_.t_syadou(true);
    full_print(ctx_.sp.screen);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void Display::play_sound(int n) {
  if (sound_on_) engine_.play_sound(static_cast<unsigned>(n));
}

}  // namespace tarvik
