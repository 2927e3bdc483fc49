// SPDX-License-Identifier: GPL-3.0-or-later
// Tarvik: the game lounge. `Tarvik LINK` joins the lounge of an invite link;
// when a copy runs already, that copy takes the link.
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "invite/invite_link.h"
#include "shell/application.h"
#include "shell/data_home.h"
#include "shell/invite_channel.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"

namespace {

// The invite link among the arguments, if any: only ever read as a link.
std::optional<std::string> link_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (tarvik::invite::looks_like_link(argv[i])) return std::string(argv[i]);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::string> link = link_argument(argc, argv);
  tarvik::SingleInstance guard("Tarvik");
  if (!guard.acquire()) {
    // Another copy runs: it takes the link; without one, no window, no message.
    if (!link) return 1;
    QCoreApplication forwarder(argc, argv);
    return tarvik::InviteChannel::send("Tarvik", *link, std::chrono::seconds(5)) ? 0 : 1;
  }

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
    tarvik::InviteChannel invites("Tarvik");
    invites.listen([&window](const QString& text) { window.take_invite(text); });
    if (link)
      QMetaObject::invokeMethod(
          &window, [&window, text = QString::fromStdString(*link)] { window.take_invite(text); },
          Qt::QueuedConnection);
    app.exec();
  } catch (const std::exception& e) {
    tarvik::Application::show_exception(e.what());
  } catch (...) {
    tarvik::Application::show_exception("unknown error");
  }
  guard.release();
  return 0;
}
