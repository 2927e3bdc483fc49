// SPDX-License-Identifier: GPL-3.0-or-later
// Both icons are drawn on a 256-unit grid scaled to the size asked for.
#include "icons.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include "drawing.h"
#include "sheets.h"

namespace assetgen {
namespace {

constexpr double kGrid = 256.0;

// A transparent square with a painter scaled to the 256-unit grid.
struct IconCanvas {
  QImage image;
  QPainter p;
  explicit IconCanvas(int size) : image(layer(size, size)), p(&image) {
    prepare(p);
    p.scale(size / kGrid, size / kGrid);
  }
};

// The rounded tile every icon sits on, lit from the top.
void tile(QPainter& p, QColor top, QColor bottom, QColor edge) {
  QLinearGradient g(0, 12, 0, 244);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setBrush(g);
  p.setPen(QPen(edge, 8));
  p.drawRoundedRect(QRectF(12, 12, 232, 232), 44, 44);
}

void stone(QPainter& p, QPointF centre, double r, QColor light, QColor body, QColor dark) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 30, 10, 110));
  p.drawEllipse(centre + QPointF(5, 7), r, r);
  QRadialGradient g(centre - QPointF(r * 0.35, r * 0.35), r * 1.3);
  g.setColorAt(0, light);
  g.setColorAt(0.45, body);
  g.setColorAt(1, dark);
  p.setBrush(g);
  p.setPen(QPen(dark.darker(150), 4));
  p.drawEllipse(centre, r, r);
}

}  // namespace

QImage tarvik_icon(int size) {
  IconCanvas c(size);
  QPainter& p = c.p;
  tile(p, colour::felt.lighter(140), colour::felt.darker(130), QColor(0, 60, 0));

  // The card, turned a little, with a heart.
  p.save();
  p.translate(166, 98);
  p.setTransform(rotation(14), true);
  const QRectF card(-46, -62, 92, 124);
  p.setBrush(QColor(250, 250, 244));
  p.setPen(QPen(QColor(60, 60, 60), 4));
  p.drawRoundedRect(card, 10, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(215, 25, 40));
  p.drawPath(suit_path(2, QRectF(-28, -26, 56, 52)));
  p.restore();

  stone(p, QPointF(84, 160), 50, {255, 170, 160}, {225, 35, 45}, {140, 0, 20});
  stone(p, QPointF(156, 180), 50, {255, 255, 255}, {238, 238, 232}, {160, 160, 155});
  p.end();
  return c.image;
}

QImage hostpeek_icon(int size) {
  IconCanvas c(size);
  QPainter& p = c.p;
  tile(p, colour::teal.lighter(260), colour::teal, QColor(0, 35, 35));

  const QPointF lens(112, 108);
  const double r = 66;
  // Handle first, so the rim covers its end.
  p.setPen(QPen(QColor(40, 30, 20), 34, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(lens + QPointF(r * 0.7, r * 0.7), QPointF(212, 208));
  p.setPen(QPen(QColor(150, 110, 60), 20, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(lens + QPointF(r * 0.85, r * 0.85), QPointF(208, 204));

  p.setBrush(QColor(225, 245, 255, 235));
  p.setPen(QPen(QColor(245, 245, 245), 16));
  p.drawEllipse(lens, r, r);
  p.setPen(QPen(QColor(20, 40, 40), 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(lens, r + 9, r + 9);

  fill_outlined(p, text_in_box(QStringLiteral("IP"), QRectF(lens.x() - 38, lens.y() - 28, 76, 56)), colour::teal,
                colour::teal, 7);
  p.end();
  return c.image;
}

}  // namespace assetgen
