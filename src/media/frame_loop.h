// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When frames are drawn. full_print composes the current screen from scratch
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
  void full_print(int screen);
  // The Bingo hall's animation clock: both strips move on one frame every
  // third call windowed, every sixth full screen; only on screen 6.
  void t_syadou(bool full_screen);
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
  int drawn() const { return drawn_; }
  bool busy() const { return busy_; }
  int anim_tick() const { return anim_tick_; }
  int anim_frame11() const { return anim_frame11_; }  // 0..10
  int anim_frame5() const { return anim_frame5_; }    // 0..4

 private:
  Context& ctx_;
  MediaEngine& engine_;
  ScreenPainter painter_;
  int drawn_ = 0;
  bool busy_ = false;
  int anim_tick_ = 0;
  int anim_frame11_ = 0;
  int anim_frame5_ = 0;
};

}  // namespace tarvik
