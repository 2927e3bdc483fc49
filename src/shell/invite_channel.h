// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a second start with an invite link hands it to the copy already
// running (the single-instance guard lets only one run): a local socket
// beside the guard's lock file, in the user's runtime folder. The running
// copy listens there; the second copy connects, writes the link and a line
// end, and ends. Only the same user's processes are heard, only a line no
// longer than a link is read, and what arrives is only ever read as a link.
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <string>

class QLocalServer;

namespace tarvik {

class InviteChannel : public QObject {
 public:
  explicit InviteChannel(const std::string& name, QObject* parent = nullptr);
  ~InviteChannel() override;

  // Starts listening (the caller holds the single-instance guard, so a
  // socket left at the path by a crashed copy is removed). on_link gets each
  // line that arrives, on the UI thread. False when nothing can listen.
  bool listen(std::function<void(const QString&)> on_link);

  // From a second copy: hands `link` to the running one, waiting up to
  // `wait` for it to listen (it may be starting too). False when nobody of
  // this user took it.
  static bool send(const std::string& name, const std::string& link, std::chrono::milliseconds wait);

  // Beside the guard's lock file: $XDG_RUNTIME_DIR/<name>.invites, else
  // <tmp>/<name>-<uid>.invites.
  static std::string socket_path(const std::string& name);

 private:
  void take_connection();
  std::string path_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QString&)> on_link_;
};

}  // namespace tarvik
