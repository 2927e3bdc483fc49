// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one frame of the heaviest screens, composed and presented
// (without the wait for the display), against one plain fill of the play area.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "media/frame_loop.h"
#include "media/frame_target.h"
#include "media/media_fixtures.h"
#include "media/sample_screens.h"
#include "support/fake_window.h"

namespace tarvik {
namespace {

struct KeepFrame : FrameTarget {
  void present_frame(const QImage& frame, int, int) override { last = frame; }
  QImage last;
};

// One set-up engine per display mode, with the stand-in sheets.
struct Stage {
  explicit Stage(int mode) {
    if (!QGuiApplication::instance()) {
      static int argc = 1;
      static char name[] = "media-bench";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
    assets.write_all();
    engine.set_asset_dir(assets.path());
    engine.set_frame_interval(std::chrono::nanoseconds(0));
    engine.set_sound_device("no such device");  // frames only
    loop.set_up(mode, &target);
  }
  testing::AssetDir assets;
  testing::FakeWindow win;
  Context ctx{win};
  MediaEngine engine;
  FrameLoop loop{ctx, engine};
  KeepFrame target;
};

Stage& stage(int mode) {
  static Stage windowed(0), full(1);
  return mode ? full : windowed;
}

void BM_PlainFill(benchmark::State& state) {
  MediaEngine& m = stage(int(state.range(0))).engine;
  for (auto _ : state) {
    m.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
    benchmark::DoNotOptimize(m.back_surface().constBits());
  }
}

// Every frame a new one: the screen plus one pixel that moves, so nothing
// is taken over from the frame before.
template <void (*Screen)(MediaEngine&)>
void BM_FullPrint(benchmark::State& state) {
  Stage& s = stage(int(state.range(0)));
  int step = 0;
  s.loop.set_painter([&step](int, MediaEngine& m) {
    Screen(m);
    m.draw_sprite(step++ % 2, 0, 1, 1, 0, 0, 0, 1, 1, 0);
  });
  for (auto _ : state) s.loop.draw_frame(0);
}

// A still screen redrawn, as the frame timer does sixty times a second.
template <void (*Screen)(MediaEngine&)>
void BM_FullPrintUnchanged(benchmark::State& state) {
  Stage& s = stage(int(state.range(0)));
  s.loop.set_painter([](int, MediaEngine& m) { Screen(m); });
  for (auto _ : state) s.loop.draw_frame(0);
}

// range(0): 0 windowed (32-bit), 1 full screen (16-bit).
BENCHMARK(BM_PlainFill)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPrint<testing::lobby_menu_open>)->Name("BM_FullPrint/lobby_menu_open")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPrint<testing::reversi_full_board>)->Name("BM_FullPrint/reversi_full_board")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPrint<testing::bingo_all_balls>)->Name("BM_FullPrint/bingo_all_balls")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPrint<testing::oldmaid_four_hands>)->Name("BM_FullPrint/oldmaid_four_hands")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPrintUnchanged<testing::lobby_menu_open>)->Name("BM_FullPrintUnchanged/lobby_menu_open")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
