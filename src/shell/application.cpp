// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/application.h"

#include <QMessageBox>
#include <exception>

namespace tarvik {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Tarvik");
  // Set before any widget exists, so every widget inherits it.
  setFont(ui_font());
}

QFont Application::ui_font() {
  QFont f("IPAPGothic");
  // A pixel size rather than points, so the size does not change with screen DPI.
  f.setPixelSize(12);
  return f;
}

void Application::show_exception(const char* what) {
  QMessageBox::critical(nullptr, "Tarvik", QString::fromUtf8(what));
}

// An exception from any handler stops here instead of unwinding through Qt's event loop. It is
// shown, then exit(0) ends the loop and the event counts as unhandled.
bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    show_exception(e.what());
  } catch (...) {
    show_exception("unknown error");
  }
  exit(0);
  return false;
}

}  // namespace tarvik
