// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <climits>
#include <thread>

#include "support/qt_app.h"
#include "media/frame_target.h"
#include "media/media_engine.h"
#include "media_fixtures.h"

namespace tarvik {
namespace {

using testing::AssetDir;
using testing::kSheets;

using testing::gui_app;

// Keeps what the engine presents.
struct RecordingTarget : FrameTarget {
  // Counts presentations and keeps the last image and position, so tests can tell how many frames
  // reached the target.
  void present_frame(const QImage& frame, int x, int y) override {
    last = frame;
    at = QPoint(x, y);
    ++count;
  }
  QImage last;
  QPoint at;
  int count = 0;
};

// Masks off the alpha byte, so colours read from 32-bit and 16-bit images compare as plain RGB.
QRgb rgb_at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
QRgb rgb(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFF; }

// Runs every test in both modes: 0 is windowed and 1 is full screen.
class Engine : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    gui_app();
    ASSERT_TRUE(assets_.ok());
    ASSERT_TRUE(assets_.write_all());
    engine_.set_asset_dir(assets_.path());
    // A zero interval means present never waits, except in the test that sets its own.
    engine_.set_frame_interval(std::chrono::nanoseconds(0));
    ASSERT_TRUE(engine_.init_devices(mode(), &target_));
  }
  int mode() const { return GetParam(); }
  // Loads an image into slot 9 with its top-left pixel as key.
  void load_sheet(const QImage& img) {
    // The engine finds "#999" as bitmap999.bmp in the asset folder, the same naming AssetDir uses
    // for ids 101 to 106.
    ASSERT_TRUE(img.save(assets_.path() + "bitmap999.bmp", "BMP"));
    ASSERT_TRUE(engine_.load_bitmap(9, "#999"));
    ASSERT_EQ(engine_.set_color_key(9, -1), kMediaOk);
  }
  // Loads a 1×1 sheet into slot 8 and stretches it over 640×480. This covers the whole back
  // surface in both modes; windowed, clipping cuts it to 480×280.
  void fill_back(QRgb c) {
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(c);
    ASSERT_TRUE(img.save(assets_.path() + "bitmap998.bmp", "BMP"));
    ASSERT_TRUE(engine_.load_bitmap(8, "#998"));
    engine_.draw_sprite(0, 0, 640, 480, 8, 0, 0, 1, 1, 0);
  }
  const QImage& back() { return engine_.back_surface(); }

  AssetDir assets_;
  MediaEngine engine_;
  RecordingTarget target_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Engine, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "FullScreen" : "Windowed"; });

TEST_P(Engine, BackSurfaceSizeAndDepthFollowTheMode) {
  // Full screen uses a 640×480 surface in 16 bits, and windowed uses 480×280 in 32 bits.
  EXPECT_EQ(back().size(), mode() ? QSize(640, 480) : QSize(480, 280));
  EXPECT_EQ(back().depth(), mode() ? 16 : 32);
  EXPECT_EQ(engine_.is_full_screen(), mode() != 0);
}

TEST_P(Engine, GreenSwatchFillsThePlayArea) {
  // Slot 0 gets the parts sheet, whose top-left 32×32 swatch is the green 1, 129, 1.
  ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
  ASSERT_EQ(engine_.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0), kMediaOk);
  // In 16 bits 1, 129, 1 is stored as its nearest 5-6-5 value.
  QImage probe(1, 1, back().format());
  probe.setPixel(0, 0, qRgb(1, 129, 1));
  const QRgb expected = rgb_at(probe, 0, 0);
  if (mode() == 0) {
    ASSERT_EQ(expected, rgb(1, 129, 1));
  }
  for (int y = 0; y < 280; ++y)
    for (int x = 0; x < 480; ++x) ASSERT_EQ(rgb_at(back(), x, y), expected) << x << "," << y;
  // Outside the play area (full screen only) stays as it was: black.
  if (mode()) {
    // (480, 280) is the first pixel beyond the play area on the 640×480 surface.
    EXPECT_EQ(rgb_at(back(), 480, 280), rgb(0, 0, 0));
  }
}

TEST_P(Engine, KeyedBlitLeavesOutExactlyTheKeyPixels) {
  // Key 1, 129, 1; a near colour 2, 130, 3 that has the key's 16-bit value;
  // and a far colour.
  QImage sheet(4, 2, QImage::Format_RGB32);
  // near differs from key in 32 bits but rounds to the same 16-bit value, so in full screen it is
  // left out as well.
  const QRgb key = qRgb(1, 129, 1), near = qRgb(2, 130, 3), far = qRgb(250, 10, 10);
  const QRgb row0[4] = {key, far, near, key};
  const QRgb row1[4] = {far, key, far, near};
  for (int x = 0; x < 4; ++x) {
    sheet.setPixel(x, 0, row0[x]);
    sheet.setPixel(x, 1, row1[x]);
  }
  load_sheet(sheet);
  // A blue ground makes every left-out pixel show blue.
  fill_back(qRgb(0, 0, 255));
  ASSERT_EQ(engine_.draw_sprite(10, 10, 4, 2, 9, 0, 0, 4, 2, kBlitKeySrc), kMediaOk);

  QImage probe(1, 1, back().format());
  auto stored = [&](QRgb c) {
    probe.setPixel(0, 0, c);
    return rgb_at(probe, 0, 0);
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const QRgb src = y ? row1[x] : row0[x];
      const bool left_out = src == key || (src == near && mode() == 1);
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      // For example, pixel (2, 0) is near: blue in full screen and near's stored value when
      // windowed.
      EXPECT_EQ(rgb_at(back(), 10 + x, 10 + y), left_out ? stored(qRgb(0, 0, 255)) : stored(src));
    }
  // Opaque, the same sheet covers everything.
  ASSERT_EQ(engine_.draw_sprite(10, 10, 4, 2, 9, 0, 0, 4, 2, 0), kMediaOk);
  EXPECT_EQ(rgb_at(back(), 10, 10), stored(key));
}

TEST_P(Engine, ExplicitKeyIsTheStoredValueOfThatColour) {
  QImage sheet(2, 1, QImage::Format_RGB32);
  sheet.setPixel(0, 0, qRgb(9, 9, 9));
  sheet.setPixel(1, 0, qRgb(200, 100, 50));
  load_sheet(sheet);
  QImage probe(1, 1, back().format());
  probe.setPixel(0, 0, qRgb(200, 100, 50));
  const std::uint32_t want =
      back().depth() == 16 ? *reinterpret_cast<const std::uint16_t*>(probe.constBits())
                           : *reinterpret_cast<const std::uint32_t*>(probe.constBits());
  EXPECT_EQ(engine_.set_color_key(9, 0x003264C8), kMediaOk);  // 0x00BBGGRR of 200, 100, 50
  EXPECT_EQ(engine_.color_key(9), want);
  // The corner got its own colour back.
  probe.setPixel(0, 0, qRgb(9, 9, 9));
  EXPECT_EQ(rgb_at(*engine_.sheet(9), 0, 0), rgb_at(probe, 0, 0));
}

TEST_P(Engine, StretchAndShrinkSampleTheNearestPixel) {
  QImage sheet(2, 2, QImage::Format_RGB32);
  const QRgb c[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  sheet.setPixel(0, 0, c[0]);
  sheet.setPixel(1, 0, c[1]);
  sheet.setPixel(0, 1, c[2]);
  sheet.setPixel(1, 1, c[3]);
  load_sheet(sheet);
  // Scaling 2×2 up to 6×6 gives each source pixel a 3×3 block: index (y / 3) * 2 + x / 3. For
  // example, (4, 1) gives 0 * 2 + 1 = c[1], green.
  ASSERT_EQ(engine_.draw_sprite(0, 0, 6, 6, 9, 0, 0, 2, 2, 0), kMediaOk);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(rgb_at(back(), x, y), c[(y / 3) * 2 + x / 3] & 0xFFFFFF) << x << "," << y;
  // Shrunk to 1 x 1, the pixel under the centre of the source: the last.
  ASSERT_EQ(engine_.draw_sprite(20, 0, 1, 1, 9, 0, 0, 2, 2, 0), kMediaOk);
  // The centre of the single destination pixel, 0.5, maps to source 1.0, which is pixel (1, 1), or
  // c[3].
  EXPECT_EQ(rgb_at(back(), 20, 0), c[3] & 0xFFFFFF);
}

struct ClipCase {
  const char* name;
  int dx, dy, dw, dh, sx, sy, sw, sh;
  int result;
  // Every pixel inside this rectangle must change, and none outside it.
  QRect painted;  // on the back surface; empty when nothing changes
};

TEST_P(Engine, RectanglesReachingOutsideAreClipped) {
  QImage sheet(8, 8, QImage::Format_RGB32);
  // Yellow everywhere, the corner included, so every painted pixel differs from the black ground
  // whether or not a key applies.
  sheet.fill(qRgb(250, 250, 0));
  sheet.setPixel(0, 0, qRgb(250, 250, 0));
  load_sheet(sheet);
  const int W = back().width(), H = back().height();
  // Worked example for "source left of the sheet": sx −5 leaves source columns 0 to 2, so 3 wide.
  // At 1:1 scale the destination shifts 5 to x 25, which gives QRect(25, 20, 3, 8). Overflowing
  // coordinates must still return kMediaOk and paint nothing, while a zero or negative size
  // returns kMediaBadRect.
  const ClipCase cases[] = {
      {"left and top outside", -4, -3, 8, 8, 0, 0, 8, 8, kMediaOk, QRect(0, 0, 4, 5)},
      {"right and bottom outside", W - 2, H - 3, 8, 8, 0, 0, 8, 8, kMediaOk, QRect(W - 2, H - 3, 2, 3)},
      {"source beyond the sheet", 20, 20, 8, 8, 4, 6, 8, 8, kMediaOk, QRect(20, 20, 4, 2)},
      {"source left of the sheet", 20, 20, 8, 8, -5, 0, 8, 8, kMediaOk, QRect(25, 20, 3, 8)},
      {"wholly off the surface", W + 10, 0, 8, 8, 0, 0, 8, 8, kMediaOk, QRect()},
      {"source wholly outside", 20, 20, 8, 8, 100, 100, 8, 8, kMediaOk, QRect()},
      {"extreme coordinates", INT_MAX - 4, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX, 1,
       kMediaOk, QRect()},
      {"zero width", 20, 20, 0, 8, 0, 0, 8, 8, kMediaBadRect, QRect()},
      {"negative source height", 20, 20, 8, 8, 0, 0, 8, -8, kMediaBadRect, QRect()},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, so pixels left by the previous case are not counted.
    fill_back(qRgb(0, 0, 0));
    EXPECT_EQ(engine_.draw_sprite(c.dx, c.dy, c.dw, c.dh, 9, c.sx, c.sy, c.sw, c.sh, 0), c.result);
    int painted = 0, stray = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool on = rgb_at(back(), x, y) != 0;
        painted += on;
        stray += on && !c.painted.contains(x, y);
      }
    EXPECT_EQ(painted, c.painted.width() * c.painted.height());
    EXPECT_EQ(stray, 0);
  }
}

TEST_P(Engine, BlitsFromEmptySlotsOrUnknownFlagsDrawNothing) {
  // Slot 7 is never loaded, and −1 and kSlotCount lie outside the slots.
  EXPECT_EQ(engine_.draw_sprite(0, 0, 8, 8, 7, 0, 0, 8, 8, 0), kMediaNoSurface);
  EXPECT_EQ(engine_.draw_sprite(0, 0, 8, 8, -1, 0, 0, 8, 8, 0), kMediaNoSurface);
  EXPECT_EQ(engine_.draw_sprite(0, 0, 8, 8, kSlotCount, 0, 0, 8, 8, 0), kMediaNoSurface);
  ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
  // A flag bit the engine does not know is refused even though the slot is loaded.
  EXPECT_EQ(engine_.draw_sprite(0, 0, 8, 8, 0, 0, 0, 8, 8, 0x1000000), kMediaBadFlags);
}

TEST_P(Engine, TextColourCodes) {
  struct Case {
    int code;
    QRgb colour;
  };
  // White and black are the near values; an unknown code sets no colour,
  // so the text comes out in the surface's own black.
  const Case cases[] = {{0, rgb(255, 255, 254)}, {1, rgb(255, 0, 0)}, {2, rgb(0, 0, 1)},
                        {3, rgb(0, 0, 255)},     {4, rgb(0, 255, 0)}, {5, rgb(0, 0, 0)},
                        {-1, rgb(0, 0, 0)}};
  // Ground and ink go through the probe, so in 16 bits they are compared as stored.
  QImage probe(1, 1, back().format());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    fill_back(qRgb(90, 90, 90));
    probe.setPixel(0, 0, qRgb(90, 90, 90));
    const QRgb ground = rgb_at(probe, 0, 0);
    probe.setPixel(0, 0, c.colour);
    const QRgb ink = rgb_at(probe, 0, 0);
    engine_.draw_text(10, 10, 12, c.code, "\x91\xD2\x8D\x87\x8E\xBA");  // 待合室
    int inked = 0, other = 0;
    // An 80×40 area from the origin is searched; it covers the 12-point text drawn at (10, 10).
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) {
        const QRgb p = rgb_at(back(), x, y);
        inked += p == ink;
        other += p != ink && p != ground;
      }
    EXPECT_GT(inked, 20);
    // Any third colour, such as a blended edge, would count here.
    EXPECT_EQ(other, 0) << "text is drawn in its one colour only";
  }
}

TEST_P(Engine, TextCellStartsAtTheGivenCorner) {
  fill_back(qRgb(90, 90, 90));
  engine_.draw_text(100, 50, 12, 2, "\x91\xD2");  // 待
  QRect ink;
  for (int y = 0; y < back().height(); ++y)
    for (int x = 0; x < back().width(); ++x)
      if (rgb_at(back(), x, y) != rgb_at(back(), 0, 0)) ink |= QRect(x, y, 1, 1);
  ASSERT_FALSE(ink.isEmpty());
  // The glyph may start a few pixels right of x but never left of it, and it stays inside the
  // 12-pixel cell vertically.
  EXPECT_GE(ink.left(), 100);
  EXPECT_LE(ink.left(), 103);
  EXPECT_GE(ink.top(), 50);
  EXPECT_LE(ink.bottom(), 50 + 12);
  // One character wide and most of the cell high: whole, not squashed or
  // repeated elsewhere on the row.
  EXPECT_LE(ink.right(), 100 + 12);
  EXPECT_GE(ink.height(), 8);
}

TEST_P(Engine, PresentCopiesThePlayAreaOnly) {
  ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
  // A pink ground with the green swatch in the corner makes the two corners of the play area
  // differ.
  fill_back(qRgb(255, 0, 132));
  engine_.draw_sprite(0, 0, 32, 32, 0, 0, 0, 32, 32, 0);  // green corner
  engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
  ASSERT_EQ(target_.count, 1);
  EXPECT_EQ(engine_.last_result(), kMediaOk);
  EXPECT_EQ(target_.last.size(), QSize(480, 280));
  // The target gets 32-bit frames in both modes, including full screen's 16-bit surface.
  EXPECT_EQ(target_.last.format(), QImage::Format_RGB32);
  EXPECT_EQ(target_.at, QPoint(0, 0));
  EXPECT_EQ(rgb_at(target_.last, 0, 0), rgb_at(back(), 0, 0));
  EXPECT_EQ(rgb_at(target_.last, 479, 279), rgb_at(back(), 479, 279));
  EXPECT_NE(rgb_at(target_.last, 0, 0), rgb_at(target_.last, 479, 279));
}

TEST_P(Engine, EveryFrameOfAnAnimationReachesTheTargetAtTheDisplayRate) {
  // Nine redraws that differ show nine frames, each waiting for its slot
  // rather than being merged or dropped.
  ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
  // With 5 ms between frames, the nine presents need at least eight waits: the first goes out at
  // once, giving 8 × 5 = 40 ms.
  engine_.set_frame_interval(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 9; ++i) {
    engine_.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
    // The swatch at (32, 32) moves 10 px per frame, so every frame differs from the one before.
    engine_.draw_sprite(10 * i, 0, 32, 32, 0, 32, 32, 32, 32, 0);
    engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
    ASSERT_EQ(target_.count, i + 1);
    EXPECT_EQ(rgb_at(target_.last, 10 * i, 0), rgb_at(back(), 10 * i, 0));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8 * 5));
}

TEST_P(Engine, TheSameFrameAgainIsNotShownAgain) {
  ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
  ASSERT_TRUE(engine_.load_bitmap(1, "#102"));
  engine_.set_color_key(1, -1);
  auto frame = [&](int stone_x) {
    engine_.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
    engine_.draw_sprite(stone_x, 40, 32, 32, 1, 0, 0, 32, 32, kBlitKeySrc);
    engine_.draw_text(20, 20, 12, 0, "abc");
    engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
  };
  // Three identical frames reach the target once.
  frame(40);
  frame(40);
  frame(40);
  EXPECT_EQ(target_.count, 1);
  const QImage shown = back().copy();
  frame(80);  // a change is shown
  EXPECT_EQ(target_.count, 2);
  // It equals the first frame, yet it is shown, because it differs from the last frame shown.
  frame(40);
  EXPECT_EQ(target_.count, 3);
  EXPECT_EQ(back(), shown);
  // A sheet loaded anew may look different: the same calls are shown again.
  ASSERT_TRUE(engine_.load_bitmap(1, "#102"));
  engine_.set_color_key(1, -1);
  frame(40);
  EXPECT_EQ(target_.count, 4);
  // So is a frame presented to another place.
  frame(40);
  engine_.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
  engine_.draw_sprite(40, 40, 32, 32, 1, 0, 0, 32, 32, kBlitKeySrc);
  engine_.draw_text(20, 20, 12, 0, "abc");
  // The same calls written out by hand still count as the same frame, so the count stays at 4.
  engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
  EXPECT_EQ(target_.count, 4);
  engine_.draw_sprite(0, 0, 480, 280, 0, 0, 0, 32, 32, 0);
  // The destination is 240×140, which is what the target receives.
  engine_.present(0, 0, 240, 140, 0, 0, 480, 280);
  EXPECT_EQ(target_.count, 5);
  EXPECT_EQ(target_.last.size(), QSize(240, 140));
}

TEST_P(Engine, ReleaseAllEmptiesAndCanBeRepeated) {
  ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
  // Clears the back surface, the sheets and the sound device; a second call does nothing more.
  engine_.release_all();
  EXPECT_TRUE(engine_.back_surface().isNull());
  EXPECT_EQ(engine_.sheet(0), nullptr);
  EXPECT_FALSE(engine_.has_sound_device());
  engine_.release_all();
  // After release, drawing reports kMediaNoSurface, and present reaches no target but still
  // records that result.
  EXPECT_EQ(engine_.draw_sprite(0, 0, 8, 8, 0, 0, 0, 8, 8, 0), kMediaNoSurface);
  engine_.draw_text(0, 0, 12, 0, "x");
  engine_.present(0, 0, 480, 280, 0, 0, 480, 280);
  EXPECT_EQ(target_.count, 0);
  EXPECT_EQ(engine_.last_result(), kMediaNoSurface);
  MediaEngine fresh;
  // An engine that was never initialised can be released twice.
  fresh.release_all();
  fresh.release_all();
  EXPECT_TRUE(fresh.back_surface().isNull());
}

TEST(EngineSheets, ResourceFirstThenAFileOfThatName) {
  gui_app();
  AssetDir assets, cwd;
  ASSERT_TRUE(assets.write_all());
  MediaEngine engine;
  engine.set_asset_dir(assets.path());
  engine.set_frame_interval(std::chrono::nanoseconds(0));
  // A null target is accepted; nothing here presents.
  ASSERT_TRUE(engine.init_devices(0, nullptr));
  ASSERT_TRUE(engine.load_bitmap(1, "#102"));
  // kSheets[1] gives 330×165, converted to 32 bits in windowed mode.
  EXPECT_EQ(engine.sheet(1)->size(), QSize(330, 165));
  EXPECT_EQ(engine.sheet(1)->format(), QImage::Format_RGB32);

  // A name that is no embedded picture is a file in the current directory.
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(cwd.path()));
  // The file is named "#107" itself, with the format given because the name has no suffix.
  ASSERT_TRUE(AssetDir::plain_sheet({3, 2, QColor(1, 2, 3)}).save("#107", "BMP"));
  EXPECT_TRUE(engine.load_bitmap(2, "#107"));
  EXPECT_EQ(engine.sheet(2)->size(), QSize(3, 2));
  EXPECT_FALSE(engine.load_bitmap(3, "#108"));
  EXPECT_FALSE(engine.load_bitmap(3, "no-such-sheet.bmp"));
  EXPECT_FALSE(engine.load_bitmap(-1, "#101"));
  EXPECT_FALSE(engine.load_bitmap(kSlotCount, "#101"));
  // The failed loads above leave slot 3 empty.
  EXPECT_EQ(engine.sheet(3), nullptr);
  QDir::setCurrent(old);

  // Sheets of the 16-bit mode are held in 16 bits.
  ASSERT_TRUE(engine.init_devices(1, nullptr));
  ASSERT_TRUE(engine.load_bitmap(4, "#105"));
  EXPECT_EQ(engine.sheet(4)->format(), QImage::Format_RGB16);
}

TEST(EnginePalette, WindowedTableAsBuilt) {
  gui_app();
  MediaEngine engine;
  engine.set_sound_device("no such device");
  // A missing sound device does not stop initialisation.
  ASSERT_TRUE(engine.init_devices(0, nullptr));
  const auto& pal = engine.palette();
  for (int i : {0, 9, 246, 255}) {
    EXPECT_EQ(pal[i].red, i);
    EXPECT_EQ(pal[i].flags, kPalExplicit);
  }
  // Cube entry 10 + i holds its coordinates i / 36, i / 6 mod 6, i mod 6.
  const int i = 100;
  EXPECT_EQ(pal[10 + i].red, i / 36);
  EXPECT_EQ(pal[10 + i].green, i / 6 % 6);
  EXPECT_EQ(pal[10 + i].blue, i % 6);
  EXPECT_EQ(pal[10 + i].flags, kPalReserved | kPalNoCollapse);
  // Entry 225 is the last cube entry, i = 215, so red and blue are both 5.
  EXPECT_EQ(pal[225].red, 5);
  EXPECT_EQ(pal[225].blue, 5);
  EXPECT_EQ(pal[226].flags, kPalNoCollapse);
  EXPECT_EQ(pal[245].red, 0);
  EXPECT_EQ(engine.reselect_palette(), kMediaOk);
}

TEST(EngineWindow, FitClientAreaGivesA480By280Client) {
  // The border is the window size minus the client size, and the result is that border plus
  // 480×280. For example, 600 − 594 = 6 and 500 − 457 = 43, giving 486×323.
  EXPECT_EQ(MediaEngine::fit_client_area({486, 323}, {480, 280}), QSize(486, 323));
  EXPECT_EQ(MediaEngine::fit_client_area({600, 500}, {594, 457}), QSize(486, 323));
  EXPECT_EQ(MediaEngine::fit_client_area({100, 100}, {94, 57}), QSize(486, 323));
}

}  // namespace
}  // namespace tarvik
