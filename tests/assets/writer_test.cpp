// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP and WAVE writers and the palette reduction, on small fixtures.
#include <gtest/gtest.h>

#include <QImage>

#include "asset_reader.h"
#include "bmp_file.h"
#include "palette_quantiser.h"
#include "png_file.h"
#include "wave_file.h"

namespace {

using assetgen::IndexedImage;
using tarvik::testing::le32;
using tarvik::testing::wave_chunks;

TEST(BmpWriter, FourAndEightBitRowsReadBackAsWritten) {
  for (int bits : {4, 8}) {
    SCOPED_TRACE(bits);
    IndexedImage img;
    img.width = 5;  // odd width: a half-filled byte at 4 bits, row padding at both depths
    img.height = 3;
    img.bits = bits;
    img.palette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(10, 20, 30)};
    // (i * 7 + i / 5) % 5 reaches all five palette entries, e.g. i = 6 gives (42 + 1) % 5 = 3.
    for (int i = 0; i < 15; ++i) img.pixels.push_back(std::uint8_t((i * 7 + i / 5) % 5));
    const QByteArray bytes = assetgen::bmp_bytes(img);
    // BMP rows are padded to four bytes: five pixels take 3 bytes at 4 bits and round up to 4, and
    // take 5 bytes at 8 bits and round up to 8.
    const int row = bits == 4 ? 4 : 8;
    // The file header (14) and info header (40) are followed by a full palette of 2^bits four-byte
    // entries and three rows, e.g. at 4 bits 14 + 40 + 64 + 12 = 130.
    EXPECT_EQ(bytes.size(), 14 + 40 + 4 * (1 << bits) + 3 * row);
    // Offset 2 holds the total file size in the BMP file header.
    EXPECT_EQ(le32(bytes, 2), std::uint32_t(bytes.size()));
    const QImage back = QImage::fromData(bytes, "BMP");
    ASSERT_EQ(back.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(back.pixel(x, y) | 0xFF000000u, img.palette[img.at(x, y)] | 0xFF000000u);
  }
}

TEST(PngWriter, PixelsAndStraightAlphaReadBackAsWritten) {
  // Odd size, every alpha from clear to solid, colours under partial alpha.
  QImage img(7, 5, QImage::Format_ARGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) img.setPixel(x, y, qRgba(x * 36, y * 60, 255 - x * 30, (x + y * 7) * 7));
  const QByteArray bytes = assetgen::png_bytes(img);
  ASSERT_TRUE(bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
  // IHDR sits at offset 12, after the 8-byte signature and the chunk's 4-byte length.
  EXPECT_EQ(bytes.mid(12, 4), QByteArray("IHDR"));
  EXPECT_TRUE(bytes.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8))) << "chunk CRCs";
  QImage back;
  ASSERT_TRUE(back.loadFromData(bytes, "PNG"));
  back = back.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(back.size(), img.size());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(back.pixel(x, y), img.pixel(x, y)) << x << "," << y;
  // Writing twice gives identical bytes, which the regeneration test's byte comparison depends on.
  EXPECT_EQ(assetgen::png_bytes(img), bytes) << "same picture, same bytes";
}

TEST(PaletteQuantiser, KeyStaysExactAndAloneAtIndexZero) {
  // 400 colours, some within one step of the key, on a key-coloured ground.
  QImage pic(40, 11, QImage::Format_RGB32);
  const QRgb key = qRgb(1, 129, 1);
  pic.fill(key);
  for (int i = 0; i < 400; ++i) pic.setPixel(i % 40, 1 + i / 40, qRgb(i % 7 * 40, 100 + i % 60, i / 2));
  // These two pixels are one step off the key in green and in red. They must get an index of their
  // own, not index 0.
  pic.setPixel(5, 0, qRgb(1, 130, 1));
  pic.setPixel(6, 0, qRgb(2, 128, 1));
  const IndexedImage out = assetgen::quantise(pic, 8);
  // At depth 8 the palette may hold at most 256 entries.
  ASSERT_LE(out.palette.size(), 256u);
  EXPECT_EQ(out.palette[0] | 0xFF000000u, key);
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      const bool is_key = (pic.pixel(x, y) | 0xFF000000u) == key;
      EXPECT_EQ(out.at(x, y) == 0, is_key) << x << "," << y;
      if (!is_key) {
        // Distinct from the key also once converted to 5-6-5 for the full-screen mode.
        const QRgb c = out.palette[out.at(x, y)];
        // The key (1, 129, 1) becomes red 0, green 32, blue 0 in 5-6-5. So any palette colour with
        // red below 8, green 128..131 and blue below 8 would collide with it.
        EXPECT_FALSE(qRed(c) >> 3 == 0 && qGreen(c) >> 2 == 129 >> 2 && qBlue(c) >> 3 == 0) << x << "," << y;
      }
    }
}

TEST(PaletteQuantiser, ExactColoursSurviveReduction) {
  QImage pic(40, 12, QImage::Format_RGB32);
  pic.fill(qRgb(0, 0, 0));
  for (int i = 0; i < 400; ++i) pic.setPixel(i % 40, 1 + i / 40, qRgb(i % 9 * 30, i % 50 * 5, i / 2));
  const QRgb flat[] = {qRgb(96, 34, 18), qRgb(38, 30, 78)};
  for (int x = 0; x < 3; ++x) pic.setPixel(x, 11, flat[0]), pic.setPixel(x + 3, 11, flat[1]);
  // The third argument names colours that must appear exactly in the palette. Row 11 holds three
  // pixels of each of them.
  const IndexedImage out = assetgen::quantise(pic, 8, {flat[0], flat[1]});
  EXPECT_EQ(out.palette[out.at(0, 11)] | 0xFF000000u, flat[0] | 0xFF000000u);
  EXPECT_EQ(out.palette[out.at(3, 11)] | 0xFF000000u, flat[1] | 0xFF000000u);
}

TEST(PaletteQuantiser, FewColoursAreKeptExactly) {
  QImage pic(4, 4, QImage::Format_RGB32);
  pic.fill(qRgb(0, 0, 0));
  const QRgb colours[] = {qRgb(255, 0, 132), qRgb(1, 65, 65), qRgb(200, 200, 200)};
  for (int i = 0; i < 3; ++i) pic.setPixel(i + 1, 2, colours[i]);
  // Only four colours appear in the picture, so at depth 4 none of them needs merging.
  const IndexedImage out = assetgen::quantise(pic, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.palette[out.at(i + 1, 2)] | 0xFF000000u, colours[i] | 0xFF000000u);
}

TEST(WaveWriter, OddDataIsPaddedAndTheFactChunkCountsSamples) {
  const std::vector<double> s = {0.0, 1.5, -1.5};
  // 1.5 and -1.5 lie outside -1..1, so the writer has to clamp them.
  const QByteArray b = assetgen::wave_bytes({22050, 8, true}, s);
  const auto chunks = wave_chunks(b);
  EXPECT_EQ(chunks.at("data").length, 3u);
  // The data length of 3 is odd, yet the file stays even because a pad byte follows the data.
  EXPECT_EQ(b.size() % 2, 0);
  EXPECT_EQ(le32(b, 4), std::uint32_t(b.size() - 8));
  EXPECT_EQ(le32(b, chunks.at("fact").offset), 3u);
  const int d = chunks.at("data").offset;
  // 8-bit output is centred on 128 and scaled symmetrically: 0.0 gives 128, +1 clamps to 255 and
  // -1 clamps to 1 (128 - 127), not 0.
  EXPECT_EQ(std::uint8_t(b[d]), 128);
  EXPECT_EQ(std::uint8_t(b[d + 1]), 255);  // clamped
  EXPECT_EQ(std::uint8_t(b[d + 2]), 1);

  const QByteArray w = assetgen::wave_bytes({22050, 16, false}, {-1.0, 1.0});
  const auto c16 = wave_chunks(w);
  EXPECT_EQ(c16.count("fact"), 0u);
  // 16-bit output also scales by 32767, so -1.0 gives -32767 rather than -32768.
  EXPECT_EQ(std::int16_t(tarvik::testing::le16(w, c16.at("data").offset)), -32767);
  EXPECT_EQ(std::int16_t(tarvik::testing::le16(w, c16.at("data").offset + 2)), 32767);
}

}  // namespace
