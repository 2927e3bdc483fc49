// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/invite_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <string_view>

#include "invite/invite_link.h"
#include "shell/single_instance.h"

namespace tarvik {
namespace {

constexpr int kReadTimeoutMs = 2000;  // a sender writes one line at once
constexpr int kMaxWaiting = 4;        // connections being read at one time

// Whether the process at the other end of a local socket is this user's.
bool same_user(qintptr descriptor) {
  // SO_PEERCRED gives the credentials of the process at the other end. If getsockopt fails, the
  // peer counts as a different user.
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::getuid();
}

}  // namespace

InviteChannel::InviteChannel(const std::string& name, QObject* parent) : QObject(parent), path_(socket_path(name)) {}

InviteChannel::~InviteChannel() {
  if (server_) server_->close();
}

std::string InviteChannel::socket_path(const std::string& name) {
  const std::string lock = SingleInstance::lock_path(name);
  // The trailing ".lock" of the lock path is replaced, so "name.lock" gives "name.invites". This
  // relies on the lock path ending in ".lock".
  return lock.substr(0, lock.size() - std::string_view(".lock").size()) + ".invites";
}

bool InviteChannel::listen(std::function<void(const QString&)> on_link) {
  on_link_ = std::move(on_link);
  server_ = new QLocalServer(this);
  // Only the owning user may use the socket file, and same_user checks each connection as well.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(kMaxWaiting);
  const QString path = QString::fromStdString(path_);
  // A socket file left at path by an earlier run is removed first so that listen can bind there.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) return false;
  // The connection is made only after listen succeeds. On failure the server stays a child and is
  // closed in the destructor.
  connect(server_, &QLocalServer::newConnection, this, [this] { take_connection(); });
  return true;
}

void InviteChannel::take_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Sockets already taken in and not yet deleted are counted. With kMaxWaiting at 4, a fifth
    // connection at the same time is aborted.
    const auto waiting = findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
    if (!same_user(socket->socketDescriptor()) || waiting >= kMaxWaiting) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Reparenting makes the socket count toward the limit above, and it is deleted along with the
    // channel.
    socket->setParent(this);
    // The buffer holds the longest link, its '\n' and one more byte, so an over-long line shows up
    // as too many bytes.
    socket->setReadBufferSize(invite::kMaxLinkChars + 2);
    // A sender that has not delivered its line within the timeout is dropped. The timer is tied to
    // the socket, so it goes when the socket goes.
    QTimer::singleShot(kReadTimeoutMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    auto read_line = [this, socket] {
      // Reading waits for a whole line, or for more bytes than a valid line can have. For example,
      // if kMaxLinkChars were 100, it would wait for a '\n' or 102 bytes.
      if (!socket->canReadLine() && socket->bytesAvailable() <= static_cast<qint64>(invite::kMaxLinkChars + 1))
        return;
      // At most kMaxLinkChars + 1 bytes are read. A line with no '\n' among them is too long and
      // is dropped below.
      const QByteArray line = socket->readLine(invite::kMaxLinkChars + 2);
      // Each connection gives at most one line, and the socket is closed after that first read.
      socket->abort();
      socket->deleteLater();
      // Handled from the event loop, not from inside the socket's signal.
      if (line.endsWith('\n'))
        QMetaObject::invokeMethod(
            this, [this, link = QString::fromUtf8(line.chopped(1))] { on_link_(link); }, Qt::QueuedConnection);
    };
    connect(socket, &QLocalSocket::readyRead, this, read_line);
    // A sender that disconnects before its line is complete is freed.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes may already be buffered before readyRead was connected, so one read is tried at once.
    read_line();
  }
}

bool InviteChannel::send(const std::string& name, const std::string& link, std::chrono::milliseconds wait) {
  // The link is refused if the reader would refuse it, that is if it is too long or contains a
  // line end that would split it.
  if (link.size() > invite::kMaxLinkChars || link.find('\n') != std::string::npos) return false;
  const QString path = QString::fromStdString(socket_path(name));
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(path);
    // Each attempt waits up to 500 ms to connect, then retries every 100 ms until `wait` has
    // passed. A wait of zero gives a single attempt.
    if (socket.waitForConnected(500)) {
      // The link is not handed to a listener at that path that belongs to another user.
      if (!same_user(socket.socketDescriptor())) return false;
      socket.write(QByteArray::fromStdString(link + "\n"));
      const bool written = socket.waitForBytesWritten(2000);
      socket.disconnectFromServer();
      // Returns true only when the whole line was written within two seconds.
      return written;
    }
    if (clock.elapsed() >= wait.count()) return false;
    QThread::msleep(100);
  }
}

}  // namespace tarvik
