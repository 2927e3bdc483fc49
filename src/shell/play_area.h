#pragma once
// The 480 x 280 play area at the top left of the main window's client area.
// It shows the last presented frame and passes the pointer on.
#include <QImage>
#include <QWidget>
#include <functional>

namespace tarvik {

class PlayArea : public QWidget {
 public:
  explicit PlayArea(QWidget* parent);

  // Shows a finished frame (a copy of the back surface's play area).
  void show_frame(const QImage& frame);
  const QImage& frame() const { return frame_; }

  // Play-area pixels; button as Qt reports it.
  std::function<void(int x, int y)> on_move;
  std::function<void(Qt::MouseButton button, int x, int y)> on_release;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage frame_;
};

}  // namespace tarvik
