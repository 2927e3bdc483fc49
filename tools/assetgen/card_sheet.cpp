// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap 106: 52 faces, the joker and the back, each 32 x 47. A card's body
// leaves a keyed margin (two pixels at the sides, one at top and bottom), so
// cards laid side by side stay apart and the pink pick highlight behind a
// card shows round it.
#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>

#include "drawing.h"
#include "sheets.h"

namespace assetgen {
namespace {

// The card body inside its 32 x 47 cell, leaving the keyed margin: two pixels at each side and one
// at the top and bottom.
const QRectF body(2.0, 1.0, 28.0, 45.0);
const QColor red_ink(212, 16, 36);
const QColor black_ink(22, 22, 34);

// Gives a transparent layer holding the white rounded body. The outline is inset by half a pixel
// so that its 1-pixel pen falls on whole pixels inside the body.
QImage blank_card() {
  QImage img = layer(32, 47);
  QPainter p(&img);
  prepare(p);
  p.setPen(QPen(QColor(90, 90, 100), 1.0));
  p.setBrush(QColor(255, 255, 252));
  p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  return img;
}

// rank must be 0..12, where 0 is the ace and 10..12 are the court letters.
QString rank_text(int rank) {
  static const char* names[13] = {"A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"};
  return QString::fromLatin1(names[rank]);
}

// Suits 1 and 2 print in red and suits 0 and 3 in black, which matches suit_path's diamonds and
// hearts against its clubs and spades.
QImage face(int rank, int suit) {
  QImage img = blank_card();
  QPainter p(&img);
  prepare(p);
  const QColor ink = (suit == 1 || suit == 2) ? red_ink : black_ink;
  const bool court = rank >= 10;

  // Court cards (rank 10 and up) get the gold panel with the big letter and no centre pip.
  if (court) {  // court cards: a gold panel with a large letter
    QLinearGradient g(0, 16, 0, 44);
    g.setColorAt(0, QColor(255, 236, 160));
    g.setColorAt(1, QColor(236, 180, 60));
    p.setPen(QPen(ink, 0.8));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(11.5, 17.5, 16, 25), 2, 2);
    const QPainterPath big = text_in_box(rank_text(rank), QRectF(13, 21, 13, 17));
    p.fillPath(big, ink);
  }

  // Index in the top-left corner: rank over a small suit.
  const QString r = rank_text(rank);
  // The index box width follows the glyph. The two-character "10" gets 12.5 and is squeezed to
  // 0.72 of its width, ranks 0 and 11 get 9.5, and all others get 8.5.
  const double rank_w = r.size() == 2 ? 12.5 : (rank == 0 || rank == 11 ? 9.5 : 8.5);
  const QPainterPath index = text_in_box(r, QRectF(4.5, 3.0, rank_w, 12.5), r.size() == 2 ? 0.72 : 1.0);
  // The index is stroked in its own ink as well as filled, which thickens the small glyphs by half
  // a pixel on every side.
  fill_outlined(p, index, ink, ink, 1.0);
  p.fillPath(suit_path(suit, QRectF(4.0, 17.0, 7.0, 7.5)), ink);

  if (!court) {  // one big pip in the open part of the card
    // The ace's pip is larger, 16 x 19 against 13.5 x 15.5, and both sizes are centred on (19,
    // 31).
    const double w = rank == 0 ? 16.0 : 13.5;
    const double h = rank == 0 ? 19.0 : 15.5;
    const QPointF c(19.0, 31.0);
    p.fillPath(suit_path(suit, QRectF(c.x() - w / 2, c.y() - h / 2, w, h)), ink);
  }
  return img;
}

QImage joker() {
  QImage img = blank_card();
  QPainter p(&img);
  prepare(p);
  // Jester's hat in three colours with bells.
  const QColor hat[3] = {{220, 30, 50}, {40, 90, 220}, {30, 160, 60}};
  // Each flap rises from a base 6 wide, spaced 5 apart from the next, up to its tip. The bells are
  // then drawn on these same three tips.
  const QPointF tips[3] = {{6.5, 9.5}, {16, 4.5}, {25.5, 9.5}};
  for (int i = 0; i < 3; ++i) {
    QPainterPath flap;
    flap.moveTo(8 + 5 * i, 22);
    flap.quadTo(tips[i].x(), 14, tips[i].x(), tips[i].y());
    flap.lineTo(14 + 5 * i, 22);
    flap.closeSubpath();
    p.setPen(QPen(QColor(40, 20, 40), 0.8));
    p.setBrush(hat[i]);
    p.drawPath(flap);
  }
  for (const QPointF& t : tips) {
    p.setBrush(QColor(255, 210, 40));
    p.drawEllipse(t, 2.0, 2.0);
  }
  // Face.
  QRadialGradient g(QPointF(14.5, 27.0), 9);
  g.setColorAt(0, QColor(255, 240, 225));
  g.setColorAt(1, QColor(245, 200, 170));
  p.setBrush(g);
  p.drawEllipse(QPointF(16, 29), 7.5, 7.5);
  p.setBrush(QColor(30, 20, 40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(13.2, 27.5), 1.1, 1.3);
  p.drawEllipse(QPointF(18.8, 27.5), 1.1, 1.3);
  p.setBrush(QColor(230, 40, 60));
  p.drawEllipse(QPointF(16, 30), 1.4, 1.4);
  p.setPen(QPen(QColor(160, 20, 40), 1.0, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt arc angles are given in sixteenths of a degree, so this draws a 140-degree arc starting at
  // 200 degrees, the lower part of the ellipse, as a smile.
  p.drawArc(QRectF(12, 28, 8, 6), 200 * 16, 140 * 16);
  // Ruff.
  p.setPen(QPen(QColor(40, 20, 40), 0.8));
  for (int i = 0; i < 4; ++i) {
    // Alternates white and gold puffs across the ruff.
    p.setBrush(i % 2 ? QColor(255, 210, 40) : QColor(255, 255, 255));
    p.drawEllipse(QPointF(8.5 + 5 * i, 39.5), 3.0, 2.6);
  }
  return img;
}

QImage back() {
  QImage img = blank_card();
  QPainter p(&img);
  prepare(p);
  const QRectF inner(4.5, 3.5, 23, 40);
  QLinearGradient g(inner.topLeft(), inner.bottomRight());
  g.setColorAt(0, QColor(60, 90, 210));
  g.setColorAt(1, QColor(20, 40, 130));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(inner, 2, 2);
  // Clips the lattice to one pixel inside the blue panel so that its lines stop short of the
  // rounded edge.
  p.setClipRect(inner.adjusted(1, 1, -1, -1));
  p.setPen(QPen(QColor(150, 180, 255, 170), 0.9));
  // Draws 24 pairs of crossing diagonals spaced 5 pixels apart. They start well left of the card
  // so the slanted lines still cover the whole panel.
  for (int i = -12; i < 12; ++i) {
    const double x = 3.5 + i * 5.0;
    p.drawLine(QPointF(x, 3.5), QPointF(x + 40, 43.5));
    p.drawLine(QPointF(x + 40, 3.5), QPointF(x, 43.5));
  }
  // Clipping is turned off before the gem so that its white outline is drawn whole.
  p.setClipping(false);
  p.setPen(QPen(QColor(255, 255, 255), 1.0));
  p.setBrush(QColor(230, 60, 80));
  QPainterPath gem;
  gem.moveTo(16, 17);
  gem.lineTo(22, 23.5);
  gem.lineTo(16, 30);
  gem.lineTo(10, 23.5);
  gem.closeSubpath();
  p.drawPath(gem);
  return img;
}

}  // namespace

// The sheet is 448 x 188: thirteen 32-pixel columns by rank and four 47-pixel rows by suit, plus a
// fourteenth column at x = 416 holding the joker above the back. Sprites are flattened onto felt,
// and their transparent pixels become the sprite key.
QImage card_sheet() {
  QImage sheet = canvas(448, 188, colour::sprite_key);
  for (int suit = 0; suit < 4; ++suit)
    for (int rank = 0; rank < 13; ++rank)
      stamp(sheet, face(rank, suit), 32 * rank, 47 * suit, colour::felt, colour::sprite_key);
  stamp(sheet, joker(), 416, 0, colour::felt, colour::sprite_key);
  stamp(sheet, back(), 416, 47, colour::felt, colour::sprite_key);
  return sheet;
}

}  // namespace assetgen
