// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/frame_loop.h"

#include <cstdio>

namespace tarvik {

namespace {
constexpr const char* kWaveFailed = "Waveデータの読み込みに失敗";
constexpr const char* kErrorCaption = "Error";
}  // namespace

FrameLoop::FrameLoop(Context& ctx, MediaEngine& engine) : ctx_(ctx), engine_(engine) {}

void FrameLoop::full_print(int screen) {
  // A frame asked for from inside another one (a paint event during the
  // present) or during the set-up is dropped; the next one redraws all.
  if (busy_) return;
  busy_ = true;
  drawn_ = 0;
  if (painter_ && screen >= 0 && screen <= kScreenLast) painter_(screen, engine_);
  drawn_ = 1;
  engine_.present(0, 0, kPlayWidth, kPlayHeight, 0, 0, kPlayWidth, kPlayHeight);
  busy_ = false;
}

void FrameLoop::t_syadou(bool full_screen) {
  if (ctx_.sp.screen != kScreenBingo) return;
  const int limit = full_screen ? 5 : 2;
  if (anim_tick_ < limit) {
    ++anim_tick_;
    return;
  }
  anim_tick_ = 0;
  anim_frame11_ = anim_frame11_ >= 10 ? 0 : anim_frame11_ + 1;
  anim_frame5_ = anim_frame5_ >= 4 ? 0 : anim_frame5_ + 1;
}

void FrameLoop::timer_tick(bool full_screen) {
  t_syadou(full_screen);
  if (!full_screen) full_print(ctx_.sp.screen);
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
  drawn_ = 0;
  anim_tick_ = 0;
  anim_frame11_ = 0;
  anim_frame5_ = 0;
}

}  // namespace tarvik
