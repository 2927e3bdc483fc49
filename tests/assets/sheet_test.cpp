// SPDX-License-Identifier: GPL-3.0-or-later
// The committed sprite sheets: their stored form, their key colours, and that
// the pieces fit the places the screens draw them.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <set>

#include "asset_reader.h"

namespace {

using tarvik::testing::bmp_header;
using tarvik::testing::committed;
using tarvik::testing::decoded;

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

QImage sheet(int number) { return decoded(committed(QStringLiteral("bitmap%1.bmp").arg(number))); }

struct SheetCase {
  int number, width, height, bits;
  QRgb key;
};

TEST(Sheets, StoredSizeDepthAndKey) {
  const SheetCase cases[] = {
      {101, 640, 480, 8, rgb(1, 129, 1)},   {102, 330, 165, 8, rgb(0, 159, 98)},
      {103, 272, 272, 4, rgb(0, 0, 0)},     {104, 800, 96, 8, rgb(5, 4, 4)},
      {105, 480, 280, 8, rgb(231, 101, 28)}, {106, 448, 188, 8, rgb(0, 159, 98)},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.number);
    const QByteArray bytes = committed(QStringLiteral("bitmap%1.bmp").arg(c.number));
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    const auto h = bmp_header(bytes);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);  // positive: bottom-up, as the loader expects
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.compression, 0);
    const QImage img = decoded(bytes);
    ASSERT_EQ(img.size(), QSize(c.width, c.height));
    EXPECT_EQ(img.pixel(0, 0) | 0xFF000000u, c.key | 0xFF000000u);
  }
}

bool uniform(const QImage& img, const QRect& r, QRgb colour) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((img.pixel(x, y) | 0xFF000000u) != (colour | 0xFF000000u)) return false;
  return true;
}

TEST(PartsSheet, SwatchesAreFlatColours) {
  const QImage parts = sheet(101);
  EXPECT_TRUE(uniform(parts, {0, 0, 32, 32}, rgb(1, 129, 1)));
  EXPECT_TRUE(uniform(parts, {32, 0, 32, 32}, rgb(4, 0, 5)));
  EXPECT_TRUE(uniform(parts, {0, 32, 32, 32}, rgb(255, 0, 132)));
  EXPECT_TRUE(uniform(parts, {32, 32, 32, 32}, rgb(1, 65, 65)));
  // The grey ramp fills the rest of rows 0 and 32 up to x 383, getting lighter.
  int previous = -1;
  for (int i = 0; i < 20; ++i) {
    const QRect r(64 + 32 * (i % 10), 32 * (i / 10), 32, 32);
    const QRgb c = parts.pixel(r.topLeft());
    EXPECT_EQ(qRed(c), qGreen(c));
    EXPECT_EQ(qGreen(c), qBlue(c));
    EXPECT_GT(qRed(c), previous);
    previous = qRed(c);
    EXPECT_TRUE(uniform(parts, r, c)) << "swatch " << i;
  }
}

// The ring of outermost pixels of a region.
std::vector<QPoint> ring(const QRect& r) {
  std::vector<QPoint> out;
  for (int x = r.left(); x <= r.right(); ++x) out.push_back({x, r.top()}), out.push_back({x, r.bottom()});
  for (int y = r.top() + 1; y < r.bottom(); ++y) out.push_back({r.left(), y}), out.push_back({r.right(), y});
  return out;
}

// Opaque pieces must melt into what lies under them where the screens put
// them: their edge pixels equal the ground there.
TEST(PartsSheet, OpaquePiecesMatchTheGroundTheyAreDrawnOn) {
  const QImage parts = sheet(101);
  const QImage backdrop = sheet(105);

  struct Placed {
    QRect source;
    QPoint on_backdrop;
  };
  // Line marks: column (down/up), row (right/left), the two diagonals; then the leave button.
  const Placed on_hall[] = {
      {{384, 0, 32, 32}, {64, 11}},   {{384, 32, 32, 32}, {192, 213}}, {{416, 0, 32, 32}, {27, 48}},
      {{416, 32, 32, 32}, {229, 176}}, {{448, 0, 32, 32}, {22, 6}},    {{448, 32, 32, 32}, {234, 218}},
      {{480, 0, 32, 32}, {234, 6}},   {{480, 32, 32, 32}, {22, 218}},  {{201, 97, 89, 32}, {388, 246}},
      {{201, 129, 89, 32}, {388, 246}},
  };
  for (const Placed& p : on_hall) {
    SCOPED_TRACE(testing::Message() << "source " << p.source.x() << "," << p.source.y());
    for (const QPoint& s : ring(p.source)) {
      const QPoint d = s - p.source.topLeft() + p.on_backdrop;
      ASSERT_EQ(parts.pixel(s), backdrop.pixel(d)) << "at " << s.x() << "," << s.y();
    }
  }
  // The rotate arrows stand on the felt, the "?" and "OK" labels on the pink turn bar.
  for (int k = 0; k < 4; ++k) {
    for (const QPoint& s : ring({512 + 15 * k, 0, 15, 43})) {
      if (s.x() == 512 + 15 * k + (k < 2 ? 14 : 0) && s.y() > 3 && s.y() < 39) continue;  // the flat side
      EXPECT_EQ(parts.pixel(s) | 0xFF000000u, rgb(1, 129, 1)) << k;
    }
    for (QPoint corner : {QPoint(572, 15 * k), QPoint(614, 15 * k), QPoint(572, 15 * k + 14), QPoint(614, 15 * k + 14)})
      EXPECT_EQ(parts.pixel(corner) | 0xFF000000u, rgb(255, 0, 132)) << k;
  }
}

// In the full-screen mode sheets are converted to 16 bits (5-6-5) before the
// key is taken: no drawn pixel of a keyed sheet may collapse onto the key.
TEST(Sheets, KeyedSheetsStayDistinctFromTheKeyAt16Bits) {
  for (int number : {101, 102, 106}) {
    const QImage img = sheet(number);
    const QRgb key = img.pixel(0, 0);
    auto c565 = [](QRgb c) { return (qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | qBlue(c) >> 3; };
    int collisions = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        collisions += img.pixel(x, y) != key && c565(img.pixel(x, y)) == c565(key);
    EXPECT_EQ(collisions, 0) << number;
  }
}

int key_pixels(const QImage& img, const QRect& r) {
  const QRgb key = img.pixel(0, 0);
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) == key;
  return n;
}

TEST(PartsSheet, KeyedPiecesHaveShapeAndTransparentGround) {
  const QImage parts = sheet(101);
  const QRect keyed[] = {{0, 64, 32, 32}, {32, 64, 32, 32}, {0, 97, 200, 66}, {0, 163, 200, 66},
                         {0, 229, 200, 66}, {0, 295, 200, 66}, {0, 361, 200, 66}};
  for (const QRect& r : keyed) {
    const int area = r.width() * r.height();
    const int k = key_pixels(parts, r);
    EXPECT_GT(k, area / 10) << r.y();
    EXPECT_LT(k, area * 9 / 10) << r.y();
  }
  // Animation frames are all different from each other.
  std::set<QByteArray> frames;
  auto bytes = [&parts](const QRect& r) {
    const QImage c = parts.copy(r);
    return QByteArray(reinterpret_cast<const char*>(c.constBits()), int(c.sizeInBytes()));
  };
  for (int k = 0; k < 11; ++k) frames.insert(bytes({64 + 32 * k, 64, 32, 32}));
  EXPECT_EQ(frames.size(), 11u);
  frames.clear();
  for (int k = 0; k < 5; ++k) frames.insert(bytes({0, 97 + 66 * k, 200, 66}));
  EXPECT_EQ(frames.size(), 5u);
}

TEST(StoneSheet, TurnStripsStartAndEndOnTheStillStones) {
  const QImage stones = sheet(102);
  const QImage white = stones.copy(0, 0, 32, 32), red = stones.copy(33, 0, 32, 32);
  EXPECT_NE(white, red);
  struct Strip {
    int y;
    QImage from, to;
  };
  for (const Strip& s : {Strip{35, white, red}, Strip{100, red, white}}) {
    SCOPED_TRACE(s.y);
    EXPECT_EQ(stones.copy(0, s.y + 32, 32, 32), s.from);
    EXPECT_EQ(stones.copy(33 * 9, s.y + 32, 32, 32), s.to);
    // Still frames leave the cell above untouched.
    EXPECT_EQ(key_pixels(stones, {0, s.y, 32, 32}), 32 * 32);
    EXPECT_EQ(key_pixels(stones, {297, s.y, 32, 32}), 32 * 32);
    // In between the stone rises over the cell above.
    EXPECT_LT(key_pixels(stones, {33 * 3, s.y, 32, 32}), 32 * 32);
    std::set<QByteArray> distinct;
    for (int f = 0; f < 10; ++f) {
      const QImage frame = stones.copy(33 * f, s.y, 32, 64);
      distinct.insert(QByteArray(reinterpret_cast<const char*>(frame.constBits()), int(frame.sizeInBytes())));
    }
    EXPECT_EQ(distinct.size(), 10u);
  }
  // The gaps between frames and the cursor's corner are key.
  EXPECT_EQ(key_pixels(stones, {32, 35, 1, 129}), 129);
  EXPECT_GT(key_pixels(stones, {67, 0, 32, 32}), 32 * 32 / 2);
}

TEST(BoardImage, CellsWithVisibleGridLines) {
  const QImage board = sheet(103);
  const QRgb cell = board.pixel(17, 17);
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) {
      EXPECT_EQ(board.pixel(34 * c + 17, 34 * r + 17), cell) << c << "," << r;
      if (c > 0) {
        // The two line pixels between cells differ from the cells beside them.
        EXPECT_NE(board.pixel(34 * c, 34 * r + 17), cell);
        EXPECT_NE(board.pixel(34 * c - 1, 34 * r + 17), board.pixel(34 * c - 2, 34 * r + 17));
      }
    }
  }
  EXPECT_NE(board.pixel(271, 271), cell);
}

TEST(NumberSheet, TwentyFiveDistinctTilesPerRow) {
  const QImage numbers = sheet(104);
  for (int row : {0, 32, 64}) {
    std::set<QByteArray> tiles;
    for (int n = 0; n < 25; ++n) {
      const QImage t = numbers.copy(32 * n, row, 32, 32);
      tiles.insert(QByteArray(reinterpret_cast<const char*>(t.constBits()), int(t.sizeInBytes())));
    }
    EXPECT_EQ(tiles.size(), 25u) << row;
  }
  // Grounds by groups of five: tiles of one group share their corner colour.
  for (int n = 0; n < 25; ++n)
    EXPECT_EQ(numbers.pixel(32 * n + 3, 64 + 16), numbers.pixel(32 * (n / 5 * 5) + 3, 64 + 16)) << n + 1;
  for (int g = 1; g < 5; ++g) EXPECT_NE(numbers.pixel(32 * 5 * g + 3, 80), numbers.pixel(32 * 5 * (g - 1) + 3, 80));
}

TEST(CardSheet, FiftyFourDistinctCardsWithKeyedMargins) {
  const QImage cards = sheet(106);
  std::set<QByteArray> seen;
  auto add = [&](int x, int y) {
    const QImage c = cards.copy(x, y, 32, 47);
    seen.insert(QByteArray(reinterpret_cast<const char*>(c.constBits()), int(c.sizeInBytes())));
    // Side margins stay clear, so neighbouring cards do not touch.
    EXPECT_EQ(key_pixels(cards, {x, y, 2, 47}), 2 * 47) << x << "," << y;
    EXPECT_EQ(key_pixels(cards, {x + 30, y, 2, 47}), 2 * 47) << x << "," << y;
    EXPECT_LT(key_pixels(cards, {x, y, 32, 47}), 32 * 47 / 3) << x << "," << y;
  };
  for (int suit = 0; suit < 4; ++suit)
    for (int rank = 0; rank < 13; ++rank) add(32 * rank, 47 * suit);
  add(416, 0);
  add(416, 47);
  EXPECT_EQ(seen.size(), 54u);
  // Hearts and diamonds are printed red, clubs and spades black: sample the index.
  auto reddish = [&](int rank, int suit) {
    long red = 0, dark = 0;
    for (int y = 3; y < 15; ++y)
      for (int x = 4; x < 14; ++x) {
        const QRgb c = cards.pixel(32 * rank + x, 47 * suit + y);
        if (qRed(c) > 150 && qGreen(c) < 90) ++red;
        if (qRed(c) < 90 && qGreen(c) < 90) ++dark;
      }
    return red > dark;
  };
  for (int rank = 0; rank < 13; ++rank) {
    EXPECT_FALSE(reddish(rank, 0)) << rank;
    EXPECT_TRUE(reddish(rank, 1)) << rank;
    EXPECT_TRUE(reddish(rank, 2)) << rank;
    EXPECT_FALSE(reddish(rank, 3)) << rank;
  }
}

TEST(BingoBackdrop, MarkAndBallPlacesAreLeftForTheScreen) {
  const QImage hall = sheet(105);
  // Line marks are drawn opaque: the panel under every mark place is flat.
  const QPoint marks[] = {{64, 11}, {192, 213}, {27, 48}, {229, 176}, {22, 6}, {234, 218}, {234, 6}, {22, 218}};
  const QRgb panel = hall.pixel(30, 100);
  for (const QPoint& m : marks) EXPECT_TRUE(uniform(hall, {m, QSize(32, 32)}, panel)) << m.x() << "," << m.y();
  // Ball wells differ from the tray round them.
  for (int k = 0; k < 6; ++k) EXPECT_NE(hall.pixel(294 + 16, 71 + 35 * k + 2), hall.pixel(291, 71 + 35 * k + 16));
}

}  // namespace
