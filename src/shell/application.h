// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: catches an exception that escapes an event
// handler, shows it, and ends the event loop.
#include <QApplication>

namespace tarvik {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // The standard exception box.
  static void show_exception(const char* what);
  // The font that stands for "ＭＳ Ｐゴシック": IPA P Gothic, 12 pixels.
  static QFont ui_font();
};

}  // namespace tarvik
