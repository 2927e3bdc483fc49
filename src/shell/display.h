// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's display and sound: the media engine, the frame loop over it,
// the two frame timers, and the sound switch. Windowed, the frame timer runs
// once the player has been in the Bingo hall (every millisecond: the hall's
// animation and a frame); full screen, its own timer draws a frame on each
// pass of the event loop. Either is paced by the engine, which presents one
// frame per display refresh.
#include <QTimer>

#include "media/frame_loop.h"
#include "media/media_engine.h"
#include "record/context.h"

class QWidget;

namespace tarvik {

class FrameTarget;

class Display {
 public:
  // window: where the frame timer lives and whose screen sets the pace.
  Display(Context& ctx, QWidget* window);

  MediaEngine& engine() { return engine_; }
  FrameLoop& frames() { return frames_; }
  const FrameLoop& frames() const { return frames_; }

  // Composes screen and presents it.
  void draw_frame(int screen) { frames_.draw_frame(screen); }
  // Sets the engine up for windowed or full-screen frames into target.
  // False when the program cannot go on.
  bool set_up(bool full_screen, FrameTarget* target);
  // Without its pictures and sounds the lounge cannot go on: the engine is
  // released and the program ends with a failure status.
  [[noreturn]] static void fail(MediaEngine& engine);

  bool full_screen() const { return full_screen_; }
  // Full screen draws on its own timer; the windowed frame timer stops.
  void set_full_screen(bool full_screen);
  // The Bingo hall's animation clock.
  void advance_hall_animation() { frames_.advance_hall_animation(full_screen_); }

  QTimer& frame_timer() { return *frame_timer_; }

  // Sound effect n, unless sound is off.
  void play_sound(int n);
  bool sound_on() const { return sound_on_; }
  // Sounds already playing are left to finish.
  void set_sound_on(bool on) { sound_on_ = on; }

 private:
  Context& ctx_;
  MediaEngine engine_;
  FrameLoop frames_{ctx_, engine_};
  QTimer* frame_timer_;
  QTimer* full_screen_timer_;
  bool full_screen_ = false;
  bool sound_on_ = true;
};

}  // namespace tarvik
