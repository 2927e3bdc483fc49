#pragma once
// One QApplication for a test binary, on the offscreen platform.
#include <QApplication>

#include "shell/application.h"

namespace tarvik::testing {

inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "tarvik-test";
  static char* argv[] = {name, nullptr};
  static Application* app = new Application(argc, argv);
  return *app;
}

}  // namespace tarvik::testing
