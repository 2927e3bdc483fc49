// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap 105: the Bingo hall behind everything the hall screen draws. The
// card sits in a panel whose flat colour the line-mark arrows share (they are
// drawn opaque); the ball tray holds the eleven wells at (294|388, 71 + 35k)
// with the prize plates beside them; the status line runs along the bottom;
// the drum's place at (280, 0) is left as plain hall ground.
#include <QLinearGradient>
#include <QRadialGradient>

#include <cstdint>

#include "drawing.h"
#include "sheets.h"

namespace assetgen {

QImage bingo_backdrop() {
  QImage img = canvas(480, 280, colour::hall);
  QPainter p(&img);
  prepare(p);

  // Confetti on the hall ground, from a fixed seed.
  std::uint32_t seed = 0x7A11u;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  const QColor confetti[4] = {{255, 214, 90}, {255, 140, 60}, {200, 60, 20}, {255, 245, 200}};
  for (int i = 0; i < 140; ++i) {
    const int x = next(480), y = next(280);
    const QColor c = confetti[next(4)];
    if (x < 6 && y < 6) continue;  // keep the top-left pixel the hall colour
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(x + 0.5, y + 0.5), 1.2, 1.2);
  }

  // Card panel: flat, so the opaque line marks blend into it.
  p.setPen(QPen(QColor(255, 210, 90), 2));
  p.setBrush(colour::card_panel);
  p.drawRoundedRect(QRectF(17, 2, 254, 251), 8, 8);
  // Gold frame round the 5 x 5 cells at (64..223, 48..207).
  p.setPen(Qt::NoPen);
  QLinearGradient gold(60, 44, 228, 212);
  gold.setColorAt(0, QColor(255, 236, 150));
  gold.setColorAt(0.5, QColor(220, 160, 40));
  gold.setColorAt(1, QColor(150, 90, 10));
  p.setBrush(gold);
  p.drawRoundedRect(QRectF(60, 44, 168, 168), 3, 3);
  p.setBrush(QColor(20, 12, 30));
  p.drawRect(QRectF(63, 47, 162, 162));

  // Ball tray, flat where the leave button's corners meet it.
  p.setPen(QPen(QColor(255, 210, 90), 2));
  p.setBrush(colour::tray);
  p.drawRoundedRect(QRectF(289, 66, 200, 230), 8, 8);

  auto well = [&](int x, int y, int number) {
    const QPointF c(x + 16, y + 16);
    QRadialGradient g(c + QPointF(2, 3), 18);
    g.setColorAt(0, QColor(70, 20, 10));
    g.setColorAt(0.8, QColor(40, 10, 5));
    g.setColorAt(1, QColor(20, 5, 0));
    p.setPen(QPen(colour::tray.lighter(150), 1));
    p.setBrush(g);
    p.drawEllipse(c, 15.5, 15.5);
    p.fillPath(text_in_box(QString::number(number), QRectF(x + 9, y + 10, 14, 12), number > 9 ? 0.8 : 1.0),
               QColor(150, 80, 50));
  };
  auto plate = [&](int x, int y, int h, bool prize) {
    QLinearGradient g(0, y, 0, y + h);
    g.setColorAt(0, QColor(255, 250, 230));
    g.setColorAt(1, QColor(240, 220, 170));
    p.setPen(QPen(QColor(60, 20, 5), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, 57, h - 1), 3, 3);
    if (!prize) {
      p.setPen(QPen(QColor(190, 160, 120), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(x + 22, y + h / 2.0), QPointF(x + 36, y + h / 2.0));
    }
  };
  for (int k = 0; k < 6; ++k) {
    well(294, 71 + 35 * k, k + 1);
    plate(328, 71 + 35 * k, k == 5 ? 32 : 31, k >= 3);
  }
  for (int k = 0; k < 5; ++k) {
    well(388, 71 + 35 * k, k + 7);
    plate(422, 71 + 35 * k, 31, true);
  }

  // Status line.
  QLinearGradient bar(0, 256, 0, 280);
  bar.setColorAt(0, QColor(60, 24, 10));
  bar.setColorAt(1, QColor(25, 10, 4));
  p.setPen(Qt::NoPen);
  p.setBrush(bar);
  p.drawRect(QRectF(0, 256, 287, 24));
  p.setPen(QPen(QColor(255, 210, 90), 1));
  p.drawLine(QPointF(0, 256.5), QPointF(287, 256.5));
  return img;
}

}  // namespace assetgen
