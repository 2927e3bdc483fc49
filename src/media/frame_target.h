// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where presented frames go. The window's play area implements it; tests and
// benchmarks use a stand-in, so the engine itself never touches a window.
class QImage;

namespace tarvik {

class FrameTarget {
 public:
  virtual ~FrameTarget() = default;
  // Shows frame (32-bit RGB) with its top-left corner at (x, y) of the play
  // area and returns once it is on screen. The frame may be the engine's own
  // surface: keep a copy, not a reference, of what must outlive the call.
  virtual void present_frame(const QImage& frame, int x, int y) = 0;
};

}  // namespace tarvik
