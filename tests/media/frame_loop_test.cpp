// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <vector>

#include "support/qt_app.h"
#include "support/fake_window.h"
#include "media/frame_loop.h"
#include "media/frame_target.h"
#include "media_fixtures.h"

namespace tarvik {
namespace {

// Keeps the last presented image and counts presents, so tests can tell whether a frame reached
// the screen and what it showed.
struct CountingTarget : FrameTarget {
  void present_frame(const QImage& frame, int, int) override {
    last = frame;
    ++count;
  }
  QImage last;
  int count = 0;
};

// Members are built in declaration order. win_ must precede ctx_, and ctx_ and engine_ must
// precede loop_, which holds both.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::gui_app();
    // The fixture sheets and sounds are written to a directory the engine then loads from, instead
    // of the program's resources.
    ASSERT_TRUE(assets_.write_all());
    engine_.set_asset_dir(assets_.path());
    engine_.set_frame_interval(std::chrono::nanoseconds(0));
  }
  testing::AssetDir assets_;
  testing::FakeWindow win_;
  Context ctx_{win_};
  MediaEngine engine_;
  FrameLoop loop_{ctx_, engine_};
  CountingTarget target_;
};

TEST_F(Frames, SetUpLoadsTheSixSheetsKeyedByTheirCorner) {
  ASSERT_TRUE(loop_.set_up(0, &target_));
  for (int i = 0; i < kSheetCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(engine_.sheet(i), nullptr);
    EXPECT_EQ(engine_.sheet(i)->size(), QSize(testing::kSheets[i].width, testing::kSheets[i].height));
    // The colour key of each sheet is its top-left pixel.
    EXPECT_EQ(engine_.color_key(i), engine_.sheet(i)->pixel(0, 0));
  }
  EXPECT_EQ(engine_.sound_bytes(3), 2779);
  // Again full screen: everything made anew in 16 bits.
  ASSERT_TRUE(loop_.set_up(1, &target_));
  EXPECT_EQ(engine_.back_surface().size(), QSize(640, 480));
  EXPECT_EQ(engine_.sheet(5)->format(), QImage::Format_RGB16);
  EXPECT_EQ(engine_.color_key(5), *reinterpret_cast<const std::uint16_t*>(engine_.sheet(5)->constBits()));
}

TEST(FramesWithTheProgramsOwnAssets, SetUpFindsTheEmbeddedSheetsAndSounds) {
  testing::FakeWindow win;
  Context ctx{win};
  MediaEngine engine;  // looks in the program's resources
  engine.set_frame_interval(std::chrono::nanoseconds(0));
  FrameLoop loop(ctx, engine);
  ASSERT_TRUE(loop.set_up(0, nullptr));
  for (int i = 0; i < kSheetCount; ++i) {
    SCOPED_TRACE(i);
    const testing::SheetSpec& spec = testing::kSheets[i];
    ASSERT_NE(engine.sheet(i), nullptr);
    EXPECT_EQ(engine.sheet(i)->size(), QSize(spec.width, spec.height));
    EXPECT_EQ(engine.color_key(i), spec.key.rgb());
  }
  // Byte counts of sounds 0 to 4 as embedded in the program.
  const int bytes[] = {3478, 33216, 6158, 2779, 20417};
  for (int n = 0; n < kSoundCount; ++n) EXPECT_EQ(engine.sound_bytes(n), bytes[n]) << n;
  EXPECT_TRUE(win.boxes.empty());
}

TEST_F(Frames, AMissingSheetIsReportedAndLeftEmpty) {
  // Removing bitmap103 empties sheet index 2 but leaves index 3. Set-up still succeeds and logs
  // "#103" to stderr.
  QFile::remove(assets_.path() + "bitmap103.bmp");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(loop_.set_up(0, &target_));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("#103"), std::string::npos);
  EXPECT_EQ(engine_.sheet(2), nullptr);
  EXPECT_NE(engine_.sheet(3), nullptr);
}

TEST_F(Frames, ABrokenWaveIsToldAndEndsTheSetUp) {
  // A malformed wave 104 makes set_up fail with a single box. No back surface is made and nothing
  // is presented.
  ASSERT_TRUE(assets_.write_wave(104, testing::riff({{"fmt ", testing::pcm_format(1, 22050, 8, 10)},
                                                      {"data", testing::samples(9)}})));
  // A frame asked for while the box is open must not run on a half-made engine.
  loop_.set_painter([](int, MediaEngine&) { ADD_FAILURE() << "frame during the set-up"; });
  // A frame asked for from inside the box must do nothing, since the engine is only half made.
  win_.on_box = [&] { loop_.draw_frame(0); };
  EXPECT_FALSE(loop_.set_up(0, &target_));
  ASSERT_EQ(win_.boxes.size(), 1u);
  EXPECT_EQ(win_.boxes[0].text, "Waveデータの読み込みに失敗");
  EXPECT_EQ(win_.boxes[0].caption, "Error");
  EXPECT_TRUE(engine_.back_surface().isNull());
  EXPECT_EQ(target_.count, 0);
}

TEST_F(Frames, FullPrintDrawsTheScreenThenPresents) {
  ASSERT_TRUE(loop_.set_up(0, &target_));
  std::vector<int> drawn_screens;
  loop_.set_painter([&](int screen, MediaEngine& e) {
    EXPECT_FALSE(loop_.drawn());
    EXPECT_EQ(target_.count, 0) << "presented before the branch had drawn";
    drawn_screens.push_back(screen);
    e.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
  });
  EXPECT_FALSE(loop_.drawn());
  loop_.draw_frame(0);
  EXPECT_TRUE(loop_.drawn());
  EXPECT_EQ(target_.count, 1);
  // Masking to the low 24 bits ignores alpha when checking the drawn pixel.
  EXPECT_EQ(target_.last.pixel(479, 279) & 0xFFFFFF, qRgb(1, 129, 1) & 0xFFFFFF);
  EXPECT_EQ(drawn_screens, std::vector<int>{0});
}

TEST_F(Frames, ScreensOutsideTheRangeDrawNothingButPresent) {
  ASSERT_TRUE(loop_.set_up(0, &target_));
  int calls = 0;
  loop_.set_painter([&](int, MediaEngine& e) {
    ++calls;
    e.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
  });
  loop_.draw_frame(0);
  ASSERT_EQ(target_.count, 1);
  // copy() detaches the snapshot so later frames cannot change it.
  const QImage before = target_.last.copy();
  // Screens 0 to 11 are painted, while 12, -1 and 1000 are not. All of them still present, so
  // calls go 1, 1, 1, 1 and then 2 at screen 11.
  loop_.draw_frame(12);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(loop_.drawn());
  ASSERT_EQ(target_.count, 2);  // presented all the same: the surface as it was
  EXPECT_EQ(target_.last, before);
  for (int screen : {-1, 1000}) loop_.draw_frame(screen);
  EXPECT_EQ(calls, 1);
  loop_.draw_frame(11);
  EXPECT_EQ(calls, 2);
}

TEST_F(Frames, AFrameAskedForInsideAFrameIsDropped) {
  ASSERT_TRUE(loop_.set_up(0, &target_));
  int depth = 0, calls = 0;
  loop_.set_painter([&](int, MediaEngine& e) {
    e.draw_sprite(calls, 0, 8, 8, 0, 0, 0, 8, 8, 0);
    ++calls;
    ++depth;
    EXPECT_EQ(depth, 1);
    // The nested call is dropped: depth never exceeds 1, and only one present happens.
    loop_.draw_frame(0);  // e.g. a paint event during the present
    --depth;
  });
  loop_.draw_frame(0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(target_.count, 1);
  loop_.draw_frame(0);  // and the next one runs normally
  EXPECT_EQ(target_.count, 2);
}

TEST_F(Frames, TimerTickRedrawsOnlyWhenWindowed) {
  ASSERT_TRUE(loop_.set_up(0, &target_));
  int x = 0;  // a moving picture, so that every frame is a new one
  loop_.set_painter([&](int, MediaEngine& e) { e.draw_sprite(x++, 0, 8, 8, 0, 0, 0, 8, 8, 0); });
  loop_.timer_tick(false);
  loop_.timer_tick(false);
  EXPECT_EQ(target_.count, 2);
  // A full-screen tick presents nothing, so the count stays at 2.
  loop_.timer_tick(true);
  EXPECT_EQ(target_.count, 2);
}

struct ClockCase {
  const char* name;
  int screen;
  bool full_screen;
  int calls_per_step;  // 0: never moves
};

// In the Bingo hall the animation steps once every 3 windowed calls or every 6 full-screen calls.
// The drum frame cycles through 5 values and the centre frame through 11. For example, after 36
// windowed calls there are 12 steps, giving drum 2 and centre 1. Other screens never move.
TEST_F(Frames, BingoAnimationClock) {
  const ClockCase cases[] = {
      {"windowed, Bingo hall", kScreenBingo, false, 3},
      {"full screen, Bingo hall", kScreenBingo, true, 6},
      {"lobby", kScreenLobby, false, 0},
      {"Reversi table", 3, true, 0},
      {"Old Maid table", 9, false, 0},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh loop, never set up, so its counters start at zero.
    FrameLoop loop(ctx_, engine_);
    ctx_.sp.screen = c.screen;
    std::vector<int> frame5, frame11;
    for (int call = 1; call <= 12 * 6; ++call) {
      loop.advance_hall_animation(c.full_screen);
      frame5.push_back(loop.drum_frame());
      frame11.push_back(loop.centre_frame());
    }
    for (std::size_t i = 0; i < frame5.size(); ++i) {
      const int steps = c.calls_per_step ? int(i + 1) / c.calls_per_step : 0;
      ASSERT_EQ(frame5[i], steps % 5) << "after call " << i + 1;
      ASSERT_EQ(frame11[i], steps % 11) << "after call " << i + 1;
    }
  }
}

TEST_F(Frames, ClockTakesTheTimerTicksToo) {
  ctx_.sp.screen = kScreenBingo;
  // Three windowed ticks on the Bingo screen make one step: the drum frame is 1 and animation_tick
  // reads 0.
  for (int i = 0; i < 3; ++i) loop_.timer_tick(false);  // no engine: frames go nowhere
  EXPECT_EQ(loop_.drum_frame(), 1);
  EXPECT_EQ(loop_.animation_tick(), 0);
}

}  // namespace
}  // namespace tarvik
