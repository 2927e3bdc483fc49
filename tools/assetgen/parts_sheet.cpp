// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap 101: swatches, buttons, markers and the two Bingo animation strips.
#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

#include "drawing.h"
#include "sheets.h"

namespace assetgen {
namespace {

constexpr double pi = std::numbers::pi;

void swatch(QImage& sheet, int x, int y, QColor c) {
  QPainter p(&sheet);
  p.fillRect(x, y, 32, 32, c);
}

// The page arrows sit on the near-black title bar, over pink when hot.
QImage page_arrow(bool right) {
  QImage img = layer(32, 32);
  QPainter p(&img);
  prepare(p);
  QPainterPath tri;
  tri.moveTo(8, 16);
  tri.lineTo(24, 5);
  tri.lineTo(24, 27);
  tri.closeSubpath();
  if (right) tri = QTransform(-1, 0, 0, 1, 32, 0).map(tri);
  QLinearGradient g(0, 5, 0, 27);
  g.setColorAt(0, QColor(255, 240, 150));
  g.setColorAt(1, QColor(240, 170, 30));
  p.setPen(QPen(QColor(255, 255, 255), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(g);
  p.drawPath(tri);
  return img;
}

// The card's free centre: a mallet swings and strikes a ball. Frame 10 leads
// back into frame 0, so the strip loops.
void mallet_frame(QImage& sheet, int x0, int y0, int k) {
  QImage img = canvas(32, 32, QColor(120, 70, 10));
  QPainter p(&img);
  prepare(p);
  QLinearGradient ground(0, 0, 32, 32);
  ground.setColorAt(0, QColor(255, 244, 170));
  ground.setColorAt(1, QColor(246, 196, 70));
  p.setPen(QPen(QColor(150, 90, 10), 1));
  p.setBrush(ground);
  p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 4, 4);

  static const double angles[11] = {14, 4, -4, -8, 0, 18, 30, 39, 36, 28, 20};
  const bool hit = k == 7 || k == 8;
  const double a = angles[k] * pi / 180.0;

  // Ball, squashed while struck.
  const QPointF ball(10, 23.5);
  const double rx = hit ? 6.6 : 6.0, ry = hit ? 5.4 : 6.0;
  QRadialGradient shine(ball + QPointF(-2, -2), 7);
  shine.setColorAt(0, QColor(255, 200, 200));
  shine.setColorAt(0.4, QColor(230, 30, 40));
  shine.setColorAt(1, QColor(140, 0, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(150, 100, 20, 110));
  p.drawEllipse(QPointF(10.5, 29.3), 6, 1.4);
  p.setBrush(shine);
  p.drawEllipse(QPointF(ball.x(), ball.y() + (6 - ry)), rx, ry);
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(QPointF(ball.x(), ball.y() + (6 - ry)), 2.6, 2.3);

  // Mallet: handle from the grip at lower right, head across its end.
  const QPointF grip(24, 28);
  const QPointF dir(-portable_sin(a), -portable_cos(a));
  const QPointF head = grip + dir * 14.0;
  p.setPen(QPen(QColor(120, 70, 20), 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(grip, grip + dir * 11.0);
  p.save();
  p.translate(head);
  p.setTransform(rotation(-angles[k]), true);
  QLinearGradient wood(-6, 0, 6, 0);
  wood.setColorAt(0, QColor(250, 120, 60));
  wood.setColorAt(1, QColor(180, 40, 20));
  p.setPen(QPen(QColor(90, 20, 10), 1));
  p.setBrush(wood);
  p.drawRoundedRect(QRectF(-5.5, -3.5, 11, 7), 2, 2);
  p.setPen(QPen(QColor(255, 230, 120), 1.2));
  p.drawLine(QPointF(-2.5, -3.5), QPointF(-2.5, 3.5));
  p.drawLine(QPointF(2.5, -3.5), QPointF(2.5, 3.5));
  p.restore();

  if (hit) {  // a small burst where they meet
    p.setPen(QPen(QColor(255, 255, 255), 1.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(11, 18);  // where head meets ball; the rays fly up and left
    for (int i = 0; i < 4; ++i) {
      const double t = (185 + 25 * i) * pi / 180.0;
      const QPointF d(portable_cos(t), portable_sin(t));
      p.drawLine(c + d * (k == 7 ? 2.0 : 4.0), c + d * (k == 7 ? 6.0 : 8.0));
    }
  }
  p.end();
  QPainter s(&sheet);
  s.drawImage(x0, y0, img);
}

// Ball colours of the five number groups (number tiles and the drum's balls).
const QColor group_colours[5] = {{40, 110, 230}, {225, 40, 50}, {245, 245, 245}, {40, 170, 70}, {250, 190, 20}};

// The ball drum turning: the cage's slats move a fifth of their spacing per
// frame and the crank goes once round in five frames.
QImage drum_frame(int k) {
  QImage img = layer(200, 66);
  QPainter p(&img);
  prepare(p);
  const double cx = 96, cy = 30, half_w = 52, r = 24;
  const double spin = (2 * pi / 10) * k / 5.0;

  // Stand: two legs and a base.
  p.setPen(QPen(QColor(70, 30, 10), 1));
  p.setBrush(QColor(150, 80, 30));
  QPainterPath legs;
  legs.moveTo(cx - half_w - 2, cy);
  legs.lineTo(cx - half_w - 14, 62);
  legs.lineTo(cx - half_w - 6, 62);
  legs.lineTo(cx - half_w + 4, cy);
  legs.moveTo(cx + half_w + 2, cy);
  legs.lineTo(cx + half_w + 14, 62);
  legs.lineTo(cx + half_w + 6, 62);
  legs.lineTo(cx + half_w - 4, cy);
  p.drawPath(legs);
  QLinearGradient base(0, 58, 0, 65);
  base.setColorAt(0, QColor(190, 110, 40));
  base.setColorAt(1, QColor(110, 50, 15));
  p.setBrush(base);
  p.drawRoundedRect(QRectF(cx - half_w - 22, 58.5, 2 * half_w + 44, 7), 2, 2);

  // Inside of the cage, with the balls tumbling at the bottom.
  QLinearGradient inner(0, cy - r, 0, cy + r);
  inner.setColorAt(0, QColor(70, 40, 90));
  inner.setColorAt(0.5, QColor(110, 60, 120));
  inner.setColorAt(1, QColor(40, 15, 50));
  p.setPen(Qt::NoPen);
  p.setBrush(inner);
  p.drawRect(QRectF(cx - half_w, cy - r, 2 * half_w, 2 * r));

  // Back slats, dim.
  for (int j = 0; j < 10; ++j) {
    const double t = spin + j * 2 * pi / 10;
    if (portable_cos(t) >= 0) continue;
    const double y = cy - r * portable_sin(t);
    p.setPen(QPen(QColor(120, 80, 40), 1.0));
    p.drawLine(QPointF(cx - half_w, y), QPointF(cx + half_w, y));
  }

  for (int i = 0; i < 8; ++i) {
    const double phase = (i * 0.7 + k * 2 * pi / 5);
    const double bx = cx - half_w + 12 + i * 11.5 + 3 * portable_sin(phase * 1.3);
    const double by = cy + r - 7 - 6 * std::fabs(portable_sin(phase)) - (i % 3) * 2.5;
    QRadialGradient g(QPointF(bx - 1.5, by - 1.5), 6);
    const QColor c = group_colours[(i * 3) % 5];
    g.setColorAt(0, mix(c, Qt::white, 0.7));
    g.setColorAt(0.6, c);
    g.setColorAt(1, c.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(bx, by), 5, 5);
  }

  // Front slats, bright brass.
  for (int j = 0; j < 10; ++j) {
    const double t = spin + j * 2 * pi / 10;
    if (portable_cos(t) < 0) continue;
    const double y = cy - r * portable_sin(t);
    const double light = 0.5 + 0.5 * portable_cos(t);
    p.setPen(QPen(mix(QColor(170, 110, 20), QColor(255, 235, 140), light), 1.6));
    p.drawLine(QPointF(cx - half_w, y), QPointF(cx + half_w, y));
  }

  // A sheen across the top of the cage.
  QLinearGradient sheen(0, cy - r, 0, cy - r + 12);
  sheen.setColorAt(0, QColor(255, 255, 255, 90));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sheen);
  p.drawRect(QRectF(cx - half_w, cy - r, 2 * half_w, 12));

  // End rims.
  for (double ex : {cx - half_w, cx + half_w}) {
    QLinearGradient rim(ex - 6, 0, ex + 6, 0);
    rim.setColorAt(0, QColor(255, 230, 130));
    rim.setColorAt(1, QColor(170, 100, 10));
    p.setPen(QPen(QColor(100, 50, 0), 1));
    p.setBrush(rim);
    p.drawEllipse(QPointF(ex, cy), 6, r + 1);
  }
  // Axle hub and crank.
  p.setBrush(QColor(90, 90, 100));
  p.drawEllipse(QPointF(cx + half_w + 6, cy), 3, 3);
  const double crank = -2 * pi * k / 5.0;
  const QPointF hub(cx + half_w + 8, cy);
  const QPointF knob = hub + QPointF(10 * portable_cos(crank) * 0.5, 14 * portable_sin(crank));
  p.setPen(QPen(QColor(60, 60, 70), 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(hub, knob);
  p.setPen(QPen(QColor(90, 20, 10), 1));
  p.setBrush(QColor(220, 50, 40));
  p.drawRoundedRect(QRectF(knob.x() - 1, knob.y() - 3.5, 9, 7), 3, 3);
  return img;
}

// "退室" in two looks: (201,129) while it can be used, (201,97) while it can't.
void leave_button(QImage& sheet, int x0, int y0, bool active) {
  QPainter p(&sheet);
  prepare(p);
  p.fillRect(x0, y0, 89, 32, colour::tray);
  const QRectF body(x0 + 2.5, y0 + 2.5, 84, 27);
  QLinearGradient g(0, y0, 0, y0 + 32);
  if (active) {
    g.setColorAt(0, QColor(255, 120, 110));
    g.setColorAt(0.5, QColor(220, 30, 40));
    g.setColorAt(1, QColor(150, 10, 20));
  } else {
    g.setColorAt(0, QColor(150, 120, 110));
    g.setColorAt(1, QColor(100, 80, 75));
  }
  p.setPen(QPen(active ? QColor(255, 230, 150) : QColor(70, 50, 45), 1.6));
  p.setBrush(g);
  p.drawRoundedRect(body, 7, 7);
  const QPainterPath text = text_in_box(QString::fromUtf8("退室"), QRectF(x0 + 18, y0 + 7, 53, 18));
  if (active) {
    p.fillPath(text.translated(1, 1), QColor(90, 0, 10));
    p.fillPath(text, QColor(255, 255, 255));
  } else {
    p.fillPath(text, QColor(185, 170, 165));
  }
}

// A line mark: a bold arrow pointing along (dx, dy) into the card.
void line_arrow(QImage& sheet, int x0, int y0, int dx, int dy) {
  QImage img = canvas(32, 32, colour::card_panel);
  QPainter p(&img);
  prepare(p);
  // Turned from pointing right to pointing along (dx, dy).
  const double length = std::sqrt(double(dx * dx + dy * dy));
  p.setTransform(QTransform(dx / length, dy / length, -dy / length, dx / length, 16, 16), true);
  const double reach = (dx != 0 && dy != 0) ? 14.5 : 13.0;
  QPainterPath arrow;
  arrow.moveTo(reach, 0);
  arrow.lineTo(reach - 12, -10);
  arrow.lineTo(reach - 12, -4);
  arrow.lineTo(-reach, -4);
  arrow.lineTo(-reach, 4);
  arrow.lineTo(reach - 12, 4);
  arrow.lineTo(reach - 12, 10);
  arrow.closeSubpath();
  QLinearGradient g(0, -10, 0, 10);
  g.setColorAt(0, QColor(255, 250, 170));
  g.setColorAt(1, QColor(255, 180, 20));
  p.setPen(QPen(QColor(220, 30, 60), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(g);
  p.drawPath(arrow);
  p.end();
  QPainter s(&sheet);
  s.drawImage(x0, y0, img);
}

// The tall triangles beside the own hand that rotate it (on the felt).
void rotate_arrow(QImage& sheet, int x0, bool right, bool lit) {
  QImage img = canvas(15, 43, colour::felt);
  QPainter p(&img);
  prepare(p);
  QPainterPath tri;
  tri.moveTo(2, 21.5);
  tri.lineTo(13, 4);
  tri.lineTo(13, 39);
  tri.closeSubpath();
  if (right) tri = QTransform(-1, 0, 0, 1, 15, 0).map(tri);
  QLinearGradient g(0, 4, 0, 39);
  if (lit) {
    g.setColorAt(0, QColor(255, 255, 200));
    g.setColorAt(1, QColor(255, 200, 40));
  } else {
    g.setColorAt(0, QColor(190, 235, 190));
    g.setColorAt(1, QColor(110, 190, 110));
  }
  p.setPen(QPen(lit ? QColor(255, 255, 255) : QColor(0, 70, 0), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(g);
  p.drawPath(tri);
  p.end();
  QPainter s(&sheet);
  s.drawImage(x0, 0, img);
}

// The small buttons on the turn bar: shuffle "?" and end-turn "OK".
void bar_label(QImage& sheet, int y0, const QString& text, bool lit) {
  QImage img = canvas(43, 15, colour::pink);
  QPainter p(&img);
  prepare(p);
  QLinearGradient g(0, 0, 0, 15);
  if (lit) {
    g.setColorAt(0, QColor(255, 255, 210));
    g.setColorAt(1, QColor(255, 200, 40));
  } else {
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(205, 210, 225));
  }
  p.setPen(QPen(QColor(110, 0, 50), 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.5, 0.5, 42, 14), 5, 5);
  p.fillPath(text_in_box(text, QRectF(8, 3, 27, 9)), lit ? QColor(170, 0, 40) : QColor(30, 30, 60));
  p.end();
  QPainter s(&sheet);
  s.drawImage(572, y0, img);
}

}  // namespace

QColor parts_grey(int i) {
  const int v = 20 + i * 220 / 19;
  return QColor(v, v, v);
}

QImage parts_sheet() {
  QImage sheet = canvas(640, 480, colour::felt);

  swatch(sheet, 32, 0, colour::near_black);
  swatch(sheet, 0, 32, colour::pink);
  swatch(sheet, 32, 32, colour::teal);
  for (int i = 0; i < 20; ++i) swatch(sheet, 64 + 32 * (i % 10), 32 * (i / 10), parts_grey(i));

  stamp(sheet, page_arrow(false), 0, 64, colour::near_black, colour::felt);
  stamp(sheet, page_arrow(true), 32, 64, colour::near_black, colour::felt);

  for (int k = 0; k < 11; ++k) mallet_frame(sheet, 64 + 32 * k, 64, k);
  for (int k = 0; k < 5; ++k) stamp(sheet, drum_frame(k), 0, 97 + 66 * k, colour::hall, colour::felt);

  leave_button(sheet, 201, 97, false);
  leave_button(sheet, 201, 129, true);

  // Column marks (above, below), row marks (left, right), falling diagonal
  // (top left, bottom right), rising diagonal (top right, bottom left).
  static const int dirs[4][2][2] = {{{0, 1}, {0, -1}}, {{1, 0}, {-1, 0}}, {{1, 1}, {-1, -1}}, {{-1, 1}, {1, -1}}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) line_arrow(sheet, 384 + 32 * i, 32 * j, dirs[i][j][0], dirs[i][j][1]);

  rotate_arrow(sheet, 512, false, true);
  rotate_arrow(sheet, 527, false, false);
  rotate_arrow(sheet, 542, true, true);
  rotate_arrow(sheet, 557, true, false);

  bar_label(sheet, 0, QStringLiteral("?"), false);
  bar_label(sheet, 15, QStringLiteral("?"), true);
  bar_label(sheet, 30, QStringLiteral("OK"), false);
  bar_label(sheet, 45, QStringLiteral("OK"), true);
  return sheet;
}

}  // namespace assetgen
