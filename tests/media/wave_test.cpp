// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "media/wave.h"
#include "media_fixtures.h"

namespace tarvik {
namespace {

using testing::pcm_format;
using testing::riff;
using testing::samples;
using testing::WaveChunk;

// One RIFF image, whether parse_wave should find a wave in it, and the data size and bit depth it
// should report if it does.
struct WaveCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool found;
  std::size_t data_bytes;   // when found
  std::uint16_t bits;       // when found
};

// The found cases cover chunk order, repeated chunks and a fmt cut to 14 bytes; the rejected ones
// cover bad magic or form, short fmt, missing data, declared lengths past the end, and an
// overflowing chunk length.
std::vector<WaveCase> wave_cases() {
  return {
      {"plain 16-bit", testing::mono_wave(22050, 16, 3478), true, 3478, 16},
      {"8-bit with fact and odd length", testing::mono_wave(22050, 8, 2779, true), true, 2779, 8},
      {"data before fmt", riff({{"data", samples(100)}, {"fmt ", pcm_format(1, 22050, 8)}}), true,
       100, 8},
      {"empty data passed over for a later one",
       riff({{"fmt ", pcm_format(1, 22050, 8)}, {"data", {}}, {"data", samples(50)}}), true, 50, 8},
      {"first fmt wins", riff({{"fmt ", pcm_format(1, 22050, 16)}, {"fmt ", pcm_format(1, 8000, 8)},
                               {"data", samples(64)}}),
       true, 64, 16},
      {"14-byte fmt, bits left out", riff({{"fmt ", pcm_format(1, 22050, 8, 14)}, {"data", samples(9)}}),
       true, 9, 0},
      {"fmt shorter than 14", riff({{"fmt ", pcm_format(1, 22050, 8, 12)}, {"data", samples(9)}}),
       false, 0, 0},
      {"wrong RIFF magic", testing::riff({{"fmt ", pcm_format(1, 22050, 8)}, {"data", samples(9)}}, "RIFX"),
       false, 0, 0},
      {"wrong form", testing::riff({{"fmt ", pcm_format(1, 22050, 8)}, {"data", samples(9)}}, "RIFF", "AVI "),
       false, 0, 0},
      {"data chunk longer than the file",
       riff({{"fmt ", pcm_format(1, 22050, 8)}, {"data", samples(10), 4000}}), false, 0, 0},
      {"no data chunk", riff({{"fmt ", pcm_format(1, 22050, 8)}, {"LIST", samples(8)}}), false, 0, 0},
      {"RIFF size ends before the data",
       riff({{"fmt ", pcm_format(1, 22050, 8)}, {"data", samples(10)}}, "RIFF", "WAVE", 4 + 24), false,
       0, 0},
      {"RIFF size beyond the bytes", riff({{"fmt ", pcm_format(1, 22050, 8)}, {"data", samples(10)}},
                                          "RIFF", "WAVE", 0xFFFFFFF0),
       true, 10, 8},
      {"chunk length near 4 GiB", riff({{"fmt ", pcm_format(1, 22050, 8)}, {"JUNK", {}, 0xFFFFFFFF},
                                        {"data", samples(10)}}),
       false, 0, 0},
      {"header only", riff({}), false, 0, 0},
      {"eleven bytes", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, false, 0, 0},
      {"nothing", {}, false, 0, 0},
  };
}

// Besides the sizes, every found image must be mono PCM (tag 1, one channel), and its data span
// must lie inside the input buffer, not in a copy.
TEST(ParseWave, TableOfImages) {
  for (const WaveCase& c : wave_cases()) {
    SCOPED_TRACE(c.name);
    const auto w = parse_wave(c.bytes);
    ASSERT_EQ(w.has_value(), c.found);
    // An image that should not parse has nothing more to check.
    if (!w) continue;
    EXPECT_EQ(w->data.size(), c.data_bytes);
    // The 14-byte fmt case expects 0 here, because the bits field lies past byte 14 and is left
    // out.
    EXPECT_EQ(w->format.bits_per_sample, c.bits);
    EXPECT_EQ(w->format.format_tag, 1);
    EXPECT_EQ(w->format.channels, 1);
    // The samples are used in place, inside the image.
    EXPECT_GE(w->data.data(), c.bytes.data());
    EXPECT_LE(w->data.data() + w->data.size(), c.bytes.data() + c.bytes.size());
  }
}

// A 3-byte chunk takes 4 bytes in the file; if the pad byte is not skipped, the next chunk ID is
// read one byte early and the fmt chunk is never found.
TEST(ParseWave, OddLengthChunkIsPaddedBeforeTheNext) {
  // A 3-byte chunk ahead of the format: the walk must skip its pad byte.
  const auto bytes = riff({{"JUNK", samples(3)}, {"fmt ", pcm_format(1, 11025, 16)},
                           {"data", samples(4, 99)}});
  const auto w = parse_wave(bytes);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->format.samples_per_sec, 11025u);
  // The first sample must be the fill value of the data chunk, which shows the span starts exactly
  // at that chunk's body.
  EXPECT_EQ(w->data[0], 99);
}

}  // namespace
}  // namespace tarvik
