// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/display.h"

#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarvik {

// The two timers are created with window as parent, so Qt deletes them along with the window, and
// their timeouts run in the window's event loop.
Display::Display(Context& ctx, QWidget* window)
    : ctx_(ctx), frame_timer_(new QTimer(window)), full_screen_timer_(new QTimer(window)) {
  frame_timer_->setObjectName("frame_timer");
  // Ticks every millisecond, and each tick passes frames_ the full-screen flag as it stands at
  // that moment.
  frame_timer_->setInterval(1);
  QObject::connect(frame_timer_, &QTimer::timeout, window, [this] { frames_.timer_tick(full_screen_); });
  full_screen_timer_->setObjectName("full_screen_timer");
  // An interval of zero fires on every pass of the event loop, and each pass advances the hall
  // animation as full screen and draws ctx_.sp.screen.
  full_screen_timer_->setInterval(0);
  QObject::connect(full_screen_timer_, &QTimer::timeout, window, [this] {
    frames_.advance_hall_animation(true);
    draw_frame(ctx_.sp.screen);
  });
  // Pace presents to the display's own rate where it tells one.
  if (QScreen* s = window->screen()) {
    const double hz = s->refreshRate();
    // A rate outside 30 to 240 Hz leaves the engine's own interval. For example, 60 Hz gives 1e9 /
    // 60 = 16,666,666 ns.
    if (hz >= 30 && hz <= 240) engine_.set_frame_interval(std::chrono::nanoseconds(std::int64_t(1e9 / hz)));
  }
}

// full_screen becomes mode 1 and windowed becomes mode 0. The result of frames_.set_up is passed
// on unchanged.
bool Display::set_up(bool full_screen, FrameTarget* target) { return frames_.set_up(full_screen ? 1 : 0, target); }

void Display::fail(MediaEngine& engine) {
  // The failure is told in the exit status.
  engine.release_all();
  // _Exit skips stream flushing, so every C output stream is flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

void Display::set_full_screen(bool full_screen) {
  full_screen_ = full_screen;
  if (full_screen) {
    // Only one timer draws at a time. Leaving full screen does not restart frame_timer_ here.
    frame_timer_->stop();
    full_screen_timer_->start();
  } else {
    full_screen_timer_->stop();
  }
}

void Display::play_sound(int n) {
  // n is cast to unsigned, so a negative n wraps.
  if (sound_on_) engine_.play_sound(static_cast<unsigned>(n));
}

}  // namespace tarvik
