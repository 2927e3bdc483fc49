// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/dialog_look.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace tarvik {

void centre_on_screen(QWidget* w) {
  // The primary screen is used when the widget has no screen yet. With no screen at all, the
  // position is left as it is.
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The frame geometry includes the title bar, so the whole window is centred, not just its client
  // area.
  QRect frame = w->frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  w->move(frame.topLeft());
}

namespace dialog_look {

void set_up(QDialog* d, const char* caption, int width, int height) {
  d->setWindowTitle(QString::fromUtf8(caption));
  // These flags replace the defaults, which leaves out minimise, maximise and help.
  d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowCloseButtonHint);
  d->setFixedSize(width, height);
}

QLabel* label(const char* text, QWidget* parent, int left, int top) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->move(left, top);
  // adjustSize fits the label to its text, so no width or height is passed in.
  l->adjustSize();
  return l;
}

void set_colour(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  // Only WindowText changes; the label's other palette roles are kept.
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

void set_pixel_height(QWidget* w, int px) {
  QFont f = w->font();
  f.setPixelSize(px);
  w->setFont(f);
}

}  // namespace dialog_look
}  // namespace tarvik
