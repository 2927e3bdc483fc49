// The main window's mouse: both handlers go to the screen router, which
// hands them to the screen on show.
#include "shell/tform1.h"

namespace tarvik {
namespace {

MouseButton button_of(Qt::MouseButton b) {
  if (b == Qt::LeftButton) return MouseButton::Left;
  if (b == Qt::RightButton) return MouseButton::Right;
  return MouseButton::Other;
}

}  // namespace

void TForm1::FormMouseMove(int x, int y) { screens_.FormMouseMove(x, y); }

void TForm1::FormMouseUp(Qt::MouseButton button, int x, int y) {
  screens_.FormMouseUp(button_of(button), x, y);
}

}  // namespace tarvik
