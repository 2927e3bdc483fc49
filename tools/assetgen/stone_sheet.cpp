// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap 102: the two stones, the placing cursor and the two turn strips.
// Every frame is painted by the same routine, so frame 0 and frame 9 of a
// strip are exactly the still stones and the turn reads as one motion.
#include <QRadialGradient>

#include <cmath>
#include <numbers>

#include "drawing.h"
#include "sheets.h"

namespace assetgen {
namespace {

struct StoneLook {
  QColor light, body, dark, edge;
};

const StoneLook red_look{{255, 170, 160}, {225, 35, 45}, {140, 0, 20}, {90, 0, 10}};
const StoneLook white_look{{255, 255, 255}, {238, 238, 232}, {175, 175, 170}, {110, 110, 110}};

const StoneLook& look(int colour) { return colour == 1 ? red_look : white_look; }

constexpr double radius = 14.5;
constexpr double thickness = 3.0;

}  // namespace

void paint_stone_frame(QImage& frame, int from, double turn, double lift) {
  QPainter p(&frame);
  prepare(p);
  const QPointF cell(16, 48);  // centre of the cell in the 32 x 64 frame
  // Shadow stays on the board and shrinks as the stone rises.
  const double s = 1.0 - std::min(lift, 28.0) / 56.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 30, 10, int(150 * s)));
  p.drawEllipse(cell + QPointF(1.5, 2.0), radius * s, radius * s);

  // A disc turning about its horizontal axis: the face squeezes to an
  // ellipse, its rim shows below it, and past the middle the other face is up.
  const double angle = turn * std::numbers::pi;
  const double squash = std::fabs(portable_cos(angle));
  const double rim = thickness * portable_sin(angle) + (turn == 0.0 || turn == 1.0 ? 0.0 : 0.8);
  const int up = turn < 0.5 ? from : 3 - from;
  const int down = 3 - up;
  const QPointF centre = cell - QPointF(0, lift) - QPointF(0, rim / 2);
  const double ry = std::max(radius * squash, 0.9);

  // Rim: the underside colour shows on the edge while the stone is tilted.
  p.setBrush(look(down).dark);
  p.setPen(QPen(look(down).edge, 1.0));
  p.drawEllipse(centre + QPointF(0, rim), radius, ry);
  p.drawRect(QRectF(centre.x() - radius, centre.y(), 2 * radius, rim));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(centre.x() - radius + 0.5, centre.y(), 2 * radius - 1, rim));

  const StoneLook& l = look(up);
  QRadialGradient g(centre + QPointF(-4.5, -4.5 * squash), radius * 1.25);
  g.setColorAt(0, l.light);
  g.setColorAt(0.45, l.body);
  g.setColorAt(1, l.dark);
  p.setBrush(g);
  p.setPen(QPen(l.edge, 1.0));
  p.drawEllipse(centre, radius, ry);
  // A soft ring that makes it read as a stone, not a button.
  p.setPen(QPen(QColor(255, 255, 255, up == 1 ? 60 : 120), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, radius - 3.5, std::max(ry - 3.5 * squash, 0.5));
}

QImage stone_sheet() {
  QImage sheet = canvas(330, 165, colour::sprite_key);

  auto still = [&](int colour, int x) {
    QImage frame = layer(32, 64);
    paint_stone_frame(frame, colour, 0.0, 0.0);
    stamp(sheet, frame.copy(0, 32, 32, 32), x, 0, colour::board_cell, colour::sprite_key);
  };
  still(2, 0);
  still(1, 33);

  // Placing cursor: four bright corners round the cell.
  QImage cursor = layer(32, 32);
  {
    QPainter p(&cursor);
    prepare(p);
    p.setPen(QPen(QColor(255, 240, 60), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const double a = 2.5, b = 29.5, l = 8;
    QPainterPath c;
    c.moveTo(a, a + l); c.lineTo(a, a); c.lineTo(a + l, a);
    c.moveTo(b - l, a); c.lineTo(b, a); c.lineTo(b, a + l);
    c.moveTo(b, b - l); c.lineTo(b, b); c.lineTo(b - l, b);
    c.moveTo(a + l, b); c.lineTo(a, b); c.lineTo(a, b - l);
    p.drawPath(c);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 250, 160, 200));
    p.drawEllipse(QPointF(16, 16), 3, 3);
  }
  stamp(sheet, cursor, 67, 0, colour::board_cell, colour::sprite_key);

  // Strips: white turning red at y 35, red turning white at y 100.
  for (int strip = 0; strip < 2; ++strip) {
    const int from = strip == 0 ? 2 : 1;
    for (int f = 0; f < 10; ++f) {
      const double t = f / 9.0;
      QImage frame = layer(32, 64);
      // The peak stays low enough that on the top row, where only the lower
      // half is drawn, the stone does not vanish for long.
      paint_stone_frame(frame, from, t, 22.0 * portable_sin(t * std::numbers::pi));
      stamp(sheet, frame, 33 * f, strip == 0 ? 35 : 100, colour::board_cell, colour::sprite_key);
    }
  }
  return sheet;
}

}  // namespace assetgen
