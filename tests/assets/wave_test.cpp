// SPDX-License-Identifier: GPL-3.0-or-later
// The committed sound effects: the formats and lengths the sound loader is
// built around, and samples that neither clip nor click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "asset_reader.h"

namespace {

using tarvik::testing::committed;
using tarvik::testing::le16;
using tarvik::testing::le32;
using tarvik::testing::wave_chunks;

// One expected sound file: its number in wave%1.wav, sample rate, bits per sample, length of the
// data chunk in bytes, whether a fact chunk sits between fmt and data, and the duration that byte
// count gives.
struct WaveCase {
  int number, rate, bits;
  std::uint32_t data_bytes;
  bool fact;
  double seconds;
};

// Durations follow from the bytes, e.g. 101: 3478 / (22050 * 16 / 8 = 44100 bytes a second) =
// 0.0789 s. 104 has an odd data length of 2779, so its file carries a pad byte.
const WaveCase kWaves[] = {
    {101, 22050, 16, 3478, false, 0.079}, {102, 22050, 16, 33216, false, 0.753},
    {103, 22050, 16, 6158, false, 0.140}, {104, 22050, 8, 2779, true, 0.126},
    {105, 22255, 8, 20417, false, 0.917},
};

TEST(Waves, HeaderFieldsAndDataLength) {
  for (const WaveCase& w : kWaves) {
    SCOPED_TRACE(w.number);
    const QByteArray b = committed(QStringLiteral("wave%1.wav").arg(w.number));
    ASSERT_GE(b.size(), 44);
    EXPECT_EQ(b.left(4), QByteArray("RIFF"));
    EXPECT_EQ(b.mid(8, 4), QByteArray("WAVE"));
    // The RIFF size field counts everything after its own eight bytes of identifier and size.
    EXPECT_EQ(le32(b, 4), std::uint32_t(b.size() - 8));
    EXPECT_EQ(b.size() % 2, 0);

    std::string order;
    const auto chunks = wave_chunks(b, &order);
    // The order string catches both an unexpected chunk and a repeated one, which the map alone
    // would fold into one entry.
    EXPECT_EQ(order, w.fact ? "fmt |fact|data|" : "fmt |data|");
    const auto fmt = chunks.at("fmt ");
    ASSERT_GE(fmt.length, 14u);
    EXPECT_EQ(le16(b, fmt.offset + 0), 1);  // PCM
    EXPECT_EQ(le16(b, fmt.offset + 2), 1);  // mono
    EXPECT_EQ(le32(b, fmt.offset + 4), std::uint32_t(w.rate));
    // The byte rate for mono is rate times bytes per sample, e.g. 22050 * 2 = 44100 at 16 bits.
    EXPECT_EQ(le32(b, fmt.offset + 8), std::uint32_t(w.rate * w.bits / 8));
    EXPECT_EQ(le16(b, fmt.offset + 12), w.bits / 8);
    EXPECT_EQ(le16(b, fmt.offset + 14), w.bits);

    const auto data = chunks.at("data");
    EXPECT_EQ(data.length, w.data_bytes);
    const double seconds = double(w.data_bytes) / (w.rate * w.bits / 8);
    EXPECT_NEAR(seconds, w.seconds, 0.0006);
    if (w.fact) {
      // The fact chunk holds the sample count: 2779 bytes / 1 byte per sample = 2779.
      EXPECT_EQ(le32(b, chunks.at("fact").offset), w.data_bytes / (w.bits / 8));
    }
  }
}

// Samples of a file in -1..1.
std::vector<double> samples(const QByteArray& b, int bits) {
  // std::map::at throws if the file has no data chunk, which fails the test.
  const auto data = wave_chunks(b).at("data");
  std::vector<double> out;
  for (std::uint32_t i = 0; i < data.length; i += bits / 8) {
    const int at = data.offset + int(i);
    // 8-bit PCM is unsigned with 128 as silence and 16-bit is signed little-endian. Both are
    // scaled so their full ranges fall in -1..1.
    out.push_back(bits == 8 ? (std::uint8_t(b[at]) - 128) / 128.0 : std::int16_t(le16(b, at)) / 32768.0);
  }
  return out;
}

TEST(Waves, AudibleUnclippedAndSilentAtTheEnds) {
  for (const WaveCase& w : kWaves) {
    SCOPED_TRACE(w.number);
    const std::vector<double> s = samples(committed(QStringLiteral("wave%1.wav").arg(w.number)), w.bits);
    ASSERT_FALSE(s.empty());
    double peak = 0;
    for (double v : s) peak = std::max(peak, std::fabs(v));
    // The peak must be loud enough to hear but keep headroom below full scale.
    EXPECT_GT(peak, 0.3);
    EXPECT_LT(peak, 0.9);
    // Both ends lie near zero, so starting or stopping playback does not click.
    EXPECT_LT(std::fabs(s.front()), 0.02);
    EXPECT_LT(std::fabs(s.back()), 0.02);
    // No jumps that would sound as clicks: neighbouring samples stay close.
    double jump = 0;
    for (std::size_t i = 1; i < s.size(); ++i) jump = std::max(jump, std::fabs(s[i] - s[i - 1]));
    EXPECT_LT(jump, 0.9);
  }
}

}  // namespace
