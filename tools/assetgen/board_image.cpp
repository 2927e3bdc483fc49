// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap 103: the 8 x 8 board, 34-pixel cells. Each cell's 32 x 32 inside is
// where a stone sits (drawn one pixel in from the cell's corner); the grid
// lines are the two pixels between neighbouring cells and the outer frame.
#include "drawing.h"
#include "sheets.h"

namespace assetgen {

QImage board_image() {
  QImage img = canvas(272, 272, QColor(0, 0, 0));
  QPainter p(&img);
  const QColor light = colour::board_cell.lighter(118);
  const QColor shade = colour::board_cell.darker(125);
  const QColor line(6, 40, 20);
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) {
      const int x = 34 * c, y = 34 * r;
      // Inner lines a touch lighter than the black frame.
      p.fillRect(x, y, 34, 34, line);
      p.fillRect(x + 1, y + 1, 32, 32, colour::board_cell);
      p.fillRect(x + 1, y + 1, 32, 1, light);
      p.fillRect(x + 1, y + 1, 1, 32, light);
      p.fillRect(x + 1, y + 32, 32, 1, shade);
      p.fillRect(x + 32, y + 1, 1, 32, shade);
    }
  }
  // Outer frame, and the four marks where the grid lines 2 and 6 cross.
  p.setPen(QColor(0, 0, 0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, 271, 271);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  for (double gx : {68.0, 204.0})
    for (double gy : {68.0, 204.0}) p.drawEllipse(QPointF(gx, gy), 3.6, 3.6);
  return img;
}

}  // namespace assetgen
