// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/play_area.h"

#include <QMouseEvent>
#include <QPainter>

namespace tarvik {

PlayArea::PlayArea(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlayArea::show_frame(const QImage& frame) {
  frame_ = frame;
  update();
}

void PlayArea::present_frame(const QImage& frame, int x, int y) {
  ++frames_presented_;
  frame_ = frame.copy();  // the engine draws on in its own
  origin_ = QPoint(x, y);
  // Synchronously, so that each frame of an animation reaches the screen.
  repaint();
}

void PlayArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (frame_.isNull() || origin_ != QPoint(0, 0) || frame_.size() != size())
    p.fillRect(rect(), Qt::black);
  if (!frame_.isNull()) p.drawImage(origin_, frame_);
}

void PlayArea::mouseMoveEvent(QMouseEvent* e) {
  if (on_move) on_move(e->position().toPoint().x(), e->position().toPoint().y());
}

void PlayArea::mouseReleaseEvent(QMouseEvent* e) {
  if (on_release) on_release(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
}

}  // namespace tarvik
