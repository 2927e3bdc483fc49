// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap 104: Bingo numbers 1..25 as 32 x 32 tiles, tile n at x = 32 (n - 1).
// Row 64 is the card cell and drawn ball: a white ball printed on a ground of
// its group's colour. Row 0 is the same number marked as hit: dark cell, red
// dab, white number, so hits stand out on the card at a glance. Row 32 has
// the numbers on pink.
#include <QLinearGradient>
#include <QRadialGradient>

#include "drawing.h"
#include "sheets.h"

namespace assetgen {
namespace {

const QColor groups[5] = {{36, 100, 220}, {220, 36, 48}, {150, 60, 200}, {30, 160, 70}, {245, 160, 10}};

QPainterPath number_path(int n, const QRectF& ball) {
  const QString text = QString::number(n);
  const double h = ball.height() * 0.58;
  const double w = text.size() == 1 ? h * 0.7 : ball.width() * 0.80;
  return text_in_box(text, QRectF(ball.center().x() - w / 2, ball.center().y() - h / 2, w, h),
                     text.size() == 1 ? 1.0 : 0.86);
}

void bevel_tile(QPainter& p, QRectF r, QColor ground) {
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, ground.lighter(135));
  g.setColorAt(1, ground.darker(125));
  p.setPen(QPen(ground.darker(190), 1));
  p.setBrush(g);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

void print_ball(QPainter& p, int n, QColor ink) {
  const QRectF ball(4, 4, 24, 24);
  QRadialGradient g(QPointF(12, 11), 15);
  g.setColorAt(0, QColor(255, 255, 255));
  g.setColorAt(0.7, QColor(246, 246, 240));
  g.setColorAt(1, QColor(205, 205, 200));
  p.setPen(QPen(QColor(60, 60, 60, 160), 0.8));
  p.setBrush(g);
  p.drawEllipse(ball);
  p.fillPath(number_path(n, ball), ink);
}

QImage plain_tile(int n) {
  QImage img = canvas(32, 32, colour::number_key);
  QPainter p(&img);
  prepare(p);
  bevel_tile(p, QRectF(0, 0, 32, 32), groups[(n - 1) / 5]);
  print_ball(p, n, QColor(20, 20, 30));
  return img;
}

QImage pink_tile(int n) {
  QImage img = canvas(32, 32, colour::number_key);
  QPainter p(&img);
  prepare(p);
  bevel_tile(p, QRectF(0, 0, 32, 32), colour::pink);
  print_ball(p, n, QColor(20, 20, 30));
  return img;
}

QImage hit_tile(int n) {
  QImage img = canvas(32, 32, colour::number_key);
  QPainter p(&img);
  prepare(p);
  p.setPen(QPen(groups[(n - 1) / 5], 1.6));
  p.setBrush(QColor(28, 22, 30));
  p.drawRoundedRect(QRectF(1.3, 1.3, 29.4, 29.4), 3, 3);
  QRadialGradient dab(QPointF(13, 12), 15);
  dab.setColorAt(0, QColor(255, 110, 120));
  dab.setColorAt(0.6, QColor(235, 20, 60));
  dab.setColorAt(1, QColor(170, 0, 40));
  p.setPen(QPen(QColor(255, 220, 90), 1.3));  // a gold ring: the cell is lit
  p.setBrush(dab);
  p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
  const QPainterPath num = number_path(n, QRectF(4, 4, 24, 24));
  p.fillPath(num.translated(0.8, 0.8), QColor(90, 0, 20));
  p.fillPath(num, QColor(255, 255, 255));
  return img;
}

}  // namespace

QImage number_sheet() {
  QImage sheet = canvas(800, 96, colour::number_key);
  QPainter s(&sheet);
  for (int n = 1; n <= 25; ++n) {
    const int x = 32 * (n - 1);
    s.drawImage(x, 0, hit_tile(n));
    s.drawImage(x, 32, pink_tile(n));
    s.drawImage(x, 64, plain_tile(n));
  }
  return sheet;
}

}  // namespace assetgen
