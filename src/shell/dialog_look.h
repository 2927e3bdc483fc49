// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program's small dialogs share: their border, fixed size and
// caption, labels placed by hand, and the colours and glyph sizes they use.
#include <QColor>

class QDialog;
class QLabel;
class QWidget;

namespace tarvik {

// Places a window in the middle of the screen it is on.
void centre_on_screen(QWidget* w);

namespace dialog_look {

inline const QColor kTeal(0, 128, 128);
inline const QColor kGreen(0, 128, 0);
inline const QColor kBlue(0, 0, 255);

// Fixed client size, a dialog border with only the close button, a caption.
void set_up(QDialog* d, const char* caption, int width, int height);
// A label of its own size with its top-left corner at (left, top).
QLabel* label(const char* text, QWidget* parent, int left, int top);
void set_colour(QLabel* l, const QColor& c);
void set_pixel_height(QWidget* w, int px);

}  // namespace dialog_look
}  // namespace tarvik
