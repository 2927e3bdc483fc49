// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One Qt application object per test binary, on the offscreen platform the
// test environment sets. gui_app() is enough for the core's off-screen
// drawing; qt_app() is the program's own application, for tests of windows.
#include <QGuiApplication>

#if __has_include("shell/application.h")
#include "shell/application.h"
#endif

namespace tarvik::testing {

inline char** test_argv() {
  static char name[] = "tarvik-test";
  static char* argv[] = {name, nullptr};
  return argv;
}

// The application object there is, or a plain QGuiApplication made now.
inline QGuiApplication& gui_app() {
  static int argc = 1;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *app;
  return *new QGuiApplication(argc, test_argv());
}

// Only where the test links the shell.
#if __has_include("shell/application.h")
inline QApplication& qt_app() {
  static int argc = 1;
  static Application* app = new Application(argc, test_argv());
  return *app;
}
#endif

}  // namespace tarvik::testing
