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

void PlayArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (frame_.isNull())
    p.fillRect(rect(), Qt::black);
  else
    p.drawImage(0, 0, frame_);
}

void PlayArea::mouseMoveEvent(QMouseEvent* e) {
  if (on_move) on_move(e->position().toPoint().x(), e->position().toPoint().y());
}

void PlayArea::mouseReleaseEvent(QMouseEvent* e) {
  if (on_release) on_release(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
}

}  // namespace tarvik
