// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted relay on loopback: takes connections, reads whole messages and
// sends whatever the test's script answers (garbage and silence included),
// or closes; it can also push a message of its own down a connection.
// Connections are numbered as they come: 0 is the control connection.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "relay/relay_setting.h"
#include "relay/stun_message.h"
#include "support/ports.h"

namespace tarvik::relay::testing {

// One thread polls the listener and every connection, feeding each connection's complete messages
// to the script in order and sending its replies and any queued pushes.
class FakeRelay {
 public:
  struct Reply {
    Bytes bytes;
    // Empty bytes send nothing; close ends the connection after any reply, and messages still
    // buffered on it are dropped.
    bool close = false;
  };
  using Script = std::function<Reply(std::size_t connection, const Message& request)>;

  explicit FakeRelay(Script script)
      : script_(std::move(script)), listener_(tarvik::testing::loopback_listener(port_)) {
    // Started in the body, after every member it uses has been initialised.
    thread_ = std::thread([this] { run(); });
  }
  ~FakeRelay() {
    // The loop sees stop_ within one 20 ms poll, and the join comes before the descriptors are
    // closed so none is closed under it.
    stop_ = true;
    thread_.join();
    for (auto& c : connections_)
      if (c.fd >= 0) ::close(c.fd);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  RelaySetting setting(std::string user = "alice", std::string password = "pw") const {
    RelaySetting s;
    s.host = "127.0.0.1";
    s.port = port_;
    s.long_term = {std::move(user), std::move(password)};
    return s;
  }
  // Sends bytes down connection n, as soon as it is there.
  void push(std::size_t n, Bytes bytes) {
    std::lock_guard lock(mutex_);
    // Kept queued until the loop finds connection n open; a push to a connection already closed is
    // never sent.
    pushes_.push_back({n, std::move(bytes)});
  }
  std::size_t connection_count() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }

 private:
  struct Connection {
    int fd = -1;
    Bytes in;
  };

  void run() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 20);
      if (fds[0].revents & POLLIN) {
        int fd = ::accept(listener_, nullptr, nullptr);
        std::lock_guard lock(mutex_);
        if (fd >= 0) connections_.push_back({fd, {}});
      }
      // Entry i of fds is connection i - 1; closed connections carry fd -1, which poll ignores and
      // this check skips.
      for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) read_from(i - 1);
      send_pushes();
    }
  }

  void read_from(std::size_t n) {
    std::uint8_t buf[4096];
    ssize_t got = ::recv(connections_[n].fd, buf, sizeof buf, 0);
    if (got <= 0) return close(n);
    auto& in = connections_[n].in;
    in.insert(in.end(), buf, buf + got);
    for (;;) {
      auto size = message_size(in);
      // A partial message stays buffered until more bytes arrive; a size of zero or none also
      // waits.
      if (!size || *size == 0 || in.size() < *size) return;
      Bytes whole(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(*size));
      in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(*size));
      auto m = parse(whole);
      if (!m) return close(n);
      Reply r = script_(n, *m);
      if (!r.bytes.empty()) (void)!::send(connections_[n].fd, r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
      if (r.close) return close(n);
    }
  }

  void send_pushes() {
    std::lock_guard lock(mutex_);
    for (auto it = pushes_.begin(); it != pushes_.end();) {
      if (it->first < connections_.size() && connections_[it->first].fd >= 0) {
        (void)!::send(connections_[it->first].fd, it->second.data(), it->second.size(), MSG_NOSIGNAL);
        // erase returns the next entry, so a sent push is removed without skipping its neighbour.
        it = pushes_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void close(std::size_t n) {
    std::lock_guard lock(mutex_);
    if (connections_[n].fd >= 0) ::close(connections_[n].fd);
    // The entry is kept with fd -1 so later connections keep their numbers.
    connections_[n].fd = -1;
  }

  Script script_;
  std::uint16_t port_ = 0;  // before listener_, which sets it
  int listener_ = -1;
  std::mutex mutex_;
  std::vector<Connection> connections_;
  std::vector<std::pair<std::size_t, Bytes>> pushes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tarvik::relay::testing
