// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When frames are drawn. draw_frame composes the current screen from scratch
// on the engine's back surface and presents it; the frame timer and the
// full-screen loop call it continuously, everything that changes a screen
// calls it on demand. Also the set-up sequence of the engine for a display
// mode, and the Bingo hall's animation clock.
//
// One frame at a time: a frame asked for while another is composed, or while
// the engine is being set up, is dropped (the next one redraws everything).
#include <functional>

#include "media/media_engine.h"
#include "record/context.h"

namespace tarvik {

class FrameTarget;

// Screens beyond the Old Maid tables draw nothing but still present.
inline constexpr int kScreenLast = 11;

class FrameLoop {
 public:
  // Draws the whole play area of one screen (0 lobby, 1..5 Reversi,
  // 6 Bingo, 7..11 Old Maid), starting from a full background fill.
  using ScreenPainter = std::function<void(int screen, MediaEngine& engine)>;

  FrameLoop(Context& ctx, MediaEngine& engine);

  void set_painter(ScreenPainter painter) { painter_ = std::move(painter); }

  // Composes screen and presents it.
  void draw_frame(int screen);
  // The Bingo hall's animation clock: both strips move on one frame every
  // third call windowed, every sixth full screen; only on screen 6.
  void advance_hall_animation(bool full_screen);
  // One tick of the frame timer: the clock, and a frame unless full screen.
  void timer_tick(bool full_screen);
  // Sets the engine up for a display mode (0 windowed, else full screen):
  // release, devices, the six sheets with their keys, the five sounds. A
  // WAVE that cannot be read is told in a box on the timeline. False when
  // the program cannot go on (once the box is answered).
  bool set_up(int mode, FrameTarget* target);

  // Nothing drawn, the engine released, the clock at its start: as before
  // the first set-up.
  void start_afresh();

  MediaEngine& engine() { return engine_; }
  bool drawn() const { return drawn_; }
  bool busy() const { return busy_; }
  int animation_tick() const { return animation_tick_; }
  int centre_frame() const { return centre_frame_; }  // 0..10, the hall's centre cell
  int drum_frame() const { return drum_frame_; }      // 0..4, the ball drum

 private:
  Context& ctx_;
  MediaEngine& engine_;
  ScreenPainter painter_;
  bool drawn_ = false;
  bool busy_ = false;
  int animation_tick_ = 0;
  int centre_frame_ = 0;
  int drum_frame_ = 0;
};

}  // namespace tarvik
