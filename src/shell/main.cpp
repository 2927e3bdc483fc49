// SPDX-License-Identifier: GPL-3.0-or-later
// Tarvik: the game lounge.
#include <cstdio>
#include <exception>
#include <string>

#include "shell/application.h"
#include "shell/data_home.h"
#include "shell/single_instance.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
  tarvik::SingleInstance guard("Tarvik");
  if (!guard.acquire()) return 1;  // another copy runs: no window, no message

  // Started from the menu: keep the settings files out of the home directory.
  if (tarvik::data_home::requested(argc, argv)) {
    std::string error;
    if (!tarvik::data_home::enter(error)) {
      std::fprintf(stderr, "Tarvik: cannot use the data folder: %s\n", error.c_str());
      return 1;
    }
  }

  tarvik::Application app(argc, argv);
  try {
    tarvik::MainWindow window;
    window.start();
    window.show();
    app.exec();
  } catch (const std::exception& e) {
    tarvik::Application::show_exception(e.what());
  } catch (...) {
    tarvik::Application::show_exception("unknown error");
  }
  guard.release();
  return 0;
}
