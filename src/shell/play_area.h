// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 480 x 280 play area at the top left of the main window's client area.
// It shows the last presented frame and passes the pointer on.
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>

#include "media/frame_target.h"

namespace tarvik {

class PlayArea : public QWidget, public FrameTarget {
 public:
  explicit PlayArea(QWidget* parent);

  // Shows a finished frame (a copy of the back surface's play area).
  void show_frame(const QImage& frame);
  const QImage& frame() const { return frame_; }
  // The media engine's presents: shown at once, before it returns.
  void present_frame(const QImage& frame, int x, int y) override;
  // Frames presented so far.
  int frames_presented() const { return frames_presented_; }

  // Play-area pixels; button as Qt reports it.
  std::function<void(int x, int y)> on_move;
  std::function<void(Qt::MouseButton button, int x, int y)> on_release;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage frame_;
  QPoint origin_;
  int frames_presented_ = 0;
};

}  // namespace tarvik
