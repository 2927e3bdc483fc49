// SPDX-License-Identifier: GPL-3.0-or-later
// Runs with OpenAL's null output (ALSOFT_DRIVERS=null): the whole sound path
// without speakers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <thread>

#include "support/qt_app.h"
#include "media/frame_target.h"
#include "media/media_engine.h"
#include "media_fixtures.h"

namespace tarvik {
namespace {

using testing::AssetDir;

// Each test gets its own asset directory with the effect files written into it and a new engine,
// so no test sees another test's loaded sounds or device.
class Sound : public ::testing::Test {
 protected:
  // A failed ASSERT here stops the test before its body runs, so every test body can assume the
  // directory exists and every asset was written.
  void SetUp() override {
    testing::gui_app();
    ASSERT_TRUE(assets_.ok());
    ASSERT_TRUE(assets_.write_all());
    // The directory is set before any init_devices or load_sounds call, because load_sounds reads
    // the effect files from it.
    engine_.set_asset_dir(assets_.path());
  }
  AssetDir assets_;
  MediaEngine engine_;
};

TEST_F(Sound, FiveEffectsLoadWithTheirSampleBytes) {
  ASSERT_TRUE(engine_.init_devices(0, nullptr));
  ASSERT_TRUE(engine_.has_sound_device());
  ASSERT_EQ(engine_.load_sounds(), SoundLoad::Ok);
  // The expected data-chunk sizes of the five effects written by the fixture; index n is the
  // effect number passed to sound_bytes.
  const int bytes[] = {3478, 33216, 6158, 2779, 20417};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(engine_.sound_bytes(n), bytes[n]) << n;
}

TEST_F(Sound, AStillPlayingEffectIsNotRestarted) {
  ASSERT_TRUE(engine_.init_devices(0, nullptr));
  ASSERT_EQ(engine_.load_sounds(), SoundLoad::Ok);
  // Two quick clicks: sound 2 (0.14 s) starts once.
  engine_.play_sound(2);
  // The second call comes while the first start is still playing, so the start counter must stay
  // at 1, not 2.
  engine_.play_sound(2);
  EXPECT_TRUE(engine_.sound_playing(2));
  EXPECT_EQ(engine_.sound_starts(2), 1);
  // Once it has ended it plays again.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms and gives up after 5 s, so a source that never stops fails the ASSERT below
  // instead of hanging the run.
  while (engine_.sound_playing(2) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(engine_.sound_playing(2));
  engine_.play_sound(2);
  EXPECT_EQ(engine_.sound_starts(2), 2);
}

TEST_F(Sound, TheOutputRestsWhileNothingPlays) {
  struct NoTarget : FrameTarget {
    void present_frame(const QImage&, int, int) override {}
  } target;
  engine_.set_frame_interval(std::chrono::nanoseconds(0));
  ASSERT_TRUE(engine_.init_devices(0, &target));
  ASSERT_EQ(engine_.load_sounds(), SoundLoad::Ok);
  EXPECT_TRUE(engine_.sound_resting());
  engine_.play_sound(3);
  EXPECT_FALSE(engine_.sound_resting());
  EXPECT_TRUE(engine_.sound_playing(3));
  // A present() while the effect still plays must not put the output to rest; the second present()
  // below comes after the effect has ended, and only then is resting expected.
  engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
  EXPECT_FALSE(engine_.sound_resting()) << "rested while an effect played";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (engine_.sound_playing(3) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
  EXPECT_TRUE(engine_.sound_resting());
  // And wakes for the next effect.
  engine_.play_sound(3);
  EXPECT_TRUE(engine_.sound_playing(3));
  // Two starts: the one before the rest and this one after it.
  EXPECT_EQ(engine_.sound_starts(3), 2);
}

TEST_F(Sound, UnknownNumbersPlayNothing) {
  ASSERT_TRUE(engine_.init_devices(0, nullptr));
  ASSERT_EQ(engine_.load_sounds(), SoundLoad::Ok);
  // Effects are numbered 0 to 4, so 5 and the unsigned wrap of -1 are both out of range; neither
  // may start anything or count against a valid effect.
  engine_.play_sound(5);
  engine_.play_sound(static_cast<unsigned>(-1));
  for (int n = 0; n < 5; ++n) EXPECT_EQ(engine_.sound_starts(n), 0);
  EXPECT_FALSE(engine_.sound_playing(5));
}

TEST_F(Sound, BeforeSetUpAndAfterReleaseNothingPlays) {
  engine_.play_sound(0);
  EXPECT_FALSE(engine_.sound_playing(0));
  ASSERT_TRUE(engine_.init_devices(0, nullptr));
  ASSERT_EQ(engine_.load_sounds(), SoundLoad::Ok);
  // release_all also drops the loaded samples, which is why sound_bytes(0) reads 0 afterwards.
  engine_.release_all();
  engine_.play_sound(0);
  EXPECT_FALSE(engine_.sound_playing(0));
  EXPECT_EQ(engine_.sound_bytes(0), 0);
}

// One malformed effect file and the load result expected for it.
struct BadWaveCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  SoundLoad result;
};

TEST_F(Sound, LoadingStopsAtTheFirstBadEffect) {
  using testing::pcm_format;
  using testing::riff;
  using testing::samples;
  const BadWaveCase cases[] = {
      {"fmt shorter than 14", riff({{"fmt ", pcm_format(1, 22050, 16, 12)}, {"data", samples(64)}}),
       SoundLoad::BadWave},
      {"not a RIFF", {'n', 'o', 'p', 'e'}, SoundLoad::BadWave},
      {"a format no buffer takes", riff({{"fmt ", pcm_format(1, 22050, 24)}, {"data", samples(66)}}),
       SoundLoad::NoBuffer},
  };
  ASSERT_TRUE(engine_.init_devices(0, nullptr));
  for (const BadWaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so the cases do not add up; wave103 sits between effect
    // 1, which still loads, and effect 3, which does not.
    ASSERT_TRUE(assets_.write_wave(103, c.bytes));
    EXPECT_EQ(engine_.load_sounds(), c.result);
    EXPECT_EQ(engine_.sound_bytes(1), 33216);  // those before it loaded
    EXPECT_EQ(engine_.sound_bytes(3), 0);      // those after it did not
  }
  // A missing resource is a bad one too.
  QFile::remove(assets_.path() + "wave103.wav");
  EXPECT_EQ(engine_.load_sounds(), SoundLoad::BadWave);
}

TEST_F(Sound, WithoutADeviceOneWarningAndSilence) {
  engine_.set_sound_device("no such device");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(engine_.init_devices(0, nullptr));
  // Two inits give one newline in stderr between them, which shows the warning is not repeated
  // when the device is opened again.
  ASSERT_TRUE(engine_.init_devices(1, nullptr));  // a mode switch opens it again
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(engine_.has_sound_device());
  EXPECT_NE(err.find("sound"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The effects are still read (a broken one is still found out) but play
  // nowhere.
  EXPECT_EQ(engine_.load_sounds(), SoundLoad::Ok);
  engine_.play_sound(2);
  EXPECT_FALSE(engine_.sound_playing(2));
  // Even with no device the files are still parsed, so a broken wave101 still makes the load fail.
  ASSERT_TRUE(assets_.write_wave(101, {'R', 'I', 'F', 'F'}));
  EXPECT_EQ(engine_.load_sounds(), SoundLoad::BadWave);
}

}  // namespace
}  // namespace tarvik
