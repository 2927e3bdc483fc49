// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/frame_loop.h"

#include <cstdio>

namespace tarvik {

namespace {
constexpr const char* kWaveFailed = "Waveデータの読み込みに失敗";
constexpr const char* kErrorCaption = "Error";
}  // namespace

FrameLoop::FrameLoop(Context& ctx, MediaEngine& engine) : ctx_(ctx), engine_(engine) {}

void FrameLoop::draw_frame(int screen) {
  // A frame asked for from inside another one (a paint event during the
  // present) or during the set-up is dropped; the next one redraws all.
  if (busy_) return;
  busy_ = true;
  drawn_ = false;
  if (painter_ && screen >= 0 && screen <= kScreenLast) painter_(screen, engine_);
  drawn_ = true;
  engine_.present(0, 0, kPlayWidth, kPlayHeight, 0, 0, kPlayWidth, kPlayHeight);
  busy_ = false;
}

void FrameLoop::advance_hall_animation(bool full_screen) {
  if (ctx_.sp.screen != kScreenBingo) return;
  const int limit = full_screen ? 5 : 2;
  if (animation_tick_ < limit) {
    ++animation_tick_;
    return;
  }
  animation_tick_ = 0;
  centre_frame_ = centre_frame_ >= 10 ? 0 : centre_frame_ + 1;
  drum_frame_ = drum_frame_ >= 4 ? 0 : drum_frame_ + 1;
}

void FrameLoop::timer_tick(bool full_screen) {
  advance_hall_animation(full_screen);
  if (!full_screen) draw_frame(ctx_.sp.screen);
}

bool FrameLoop::set_up(int mode, FrameTarget* target) {
  busy_ = true;  // no frame while the engine is half made
  engine_.release_all();
  bool ok = engine_.init_devices(mode, target);
  for (int i = 0; ok && i < kSheetCount; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "#%d", 101 + i);
    if (!engine_.load_bitmap(i, name)) {
      // The sheet stays empty and draws nothing; the lounge still works.
      std::fprintf(stderr, "Tarvik: picture %s is missing\n", name);
      continue;
    }
    engine_.set_color_key(i, -1);
  }
  if (ok) {
    const SoundLoad sounds = engine_.load_sounds();
    if (sounds == SoundLoad::BadWave)
      ctx_.timeline.tell(kWaveFailed, kErrorCaption, MsgIcon::None);
    ok = sounds == SoundLoad::Ok;
  }
  if (!ok) engine_.release_all();
  busy_ = false;
  return ok;
}

void FrameLoop::start_afresh() {
  engine_.release_all();
  drawn_ = false;
  animation_tick_ = 0;
  centre_frame_ = 0;
  drum_frame_ = 0;
}

}  // namespace tarvik
