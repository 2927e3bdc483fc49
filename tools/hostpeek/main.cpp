// SPDX-License-Identifier: GPL-3.0-or-later
// Hostpeek: shows the address of the dial-up link, so a host on the Internet
// can tell the other players where to connect.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "single_instance.h"
#include "address_window.h"

namespace {

void show_exception(const char* what) { QMessageBox::critical(nullptr, "Hostpeek", QString::fromUtf8(what)); }

// Shows an exception that escapes an event handler and ends the event loop.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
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
};

}  // namespace

int main(int argc, char** argv) {
  hostpeek::SingleInstance guard("Hostpeek");
  if (!guard.acquire()) return 1;  // another copy runs: no window, no message

  Application app(argc, argv);
  app.setApplicationName("Hostpeek");
  try {
    hostpeek::AddressWindow window;
    window.show();
    app.exec();
  } catch (const std::exception& e) {
    show_exception(e.what());
  } catch (...) {
    show_exception("unknown error");
  }
  return 0;
}
