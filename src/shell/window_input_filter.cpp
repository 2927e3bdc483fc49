// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window_input_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>

#include "shell/lounge_page.h"
#include "shell/setup_page.h"

namespace tarvik {
namespace {

// Input the window takes no part of while the session is being created or
// joined on another thread.
bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

WindowInputFilter::WindowInputFilter(QMainWindow& window, SetupPage& setup_page, LoungePage& lounge_page,
                                     std::function<bool()> joined)
    : window_(window), setup_page_(setup_page), lounge_page_(lounge_page), joined_(std::move(joined)) {
  qApp->installEventFilter(this);
}

WindowInputFilter::~WindowInputFilter() { qApp->removeEventFilter(this); }

bool WindowInputFilter::eventFilter(QObject* watched, QEvent* e) {
  if (setup_page_.opening() && is_user_input(e->type())) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == &window_) return true;
  }
  if (e->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (w && w->window() == &window_ && enter) {
      // While a conversion is open, Enter is the input method's: it commits
      // the conversion, and the line goes with the next Enter.
      if (setup_page_.conversion_open_at(w) || lounge_page_.conversion_open_at(w)) return true;
      if (enter_sends_chat(w)) {
        lounge_page_.send_chat_line();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, e);
}

// In the lounge, where no control takes Enter: the play area, or the window
// and its client area when the key is passed up to them. The set-up's boxes
// and buttons get their Enter.
bool WindowInputFilter::enter_sends_chat(const QWidget* target) const {
  if (lounge_page_.is_chat_line(target)) return true;
  return joined_() &&
         (lounge_page_.is_open_ground(target) || target == window_.centralWidget() || target == &window_);
}

}  // namespace tarvik
