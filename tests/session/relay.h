// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A man in the middle on loopback: takes connections on a port of its own,
// connects each one on to the target port and passes the bytes both ways,
// recording them; a test may change bytes on their way or cut the stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvik::net::testing {

// Everything after the constructor runs on one background thread that owns every accepted and
// onward socket; tests reach only the tamper hook and the recording, both behind mutex_.
class Relay {
 public:
  // ToTarget marks a chunk read from the accepted client, FromTarget one read from the target
  // port.
  enum class Direction { ToTarget, FromTarget };
  // Sees each chunk before it is passed on (and may change it); false cuts
  // the connection right after the chunk.
  using Tamper = std::function<bool(Direction, std::vector<std::uint8_t>&)>;

  // The listener binds to loopback with port zero, so the kernel picks a free port, which
  // getsockname then reads back into port_.
  explicit Relay(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // run() checks stop_ at most every 50 ms, so destruction may wait that long; the listener is
  // closed only after the join, since run() polls and accepts on it.
  ~Relay() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void set_tamper(Tamper t) {
    std::lock_guard lock(mutex_);
    tamper_ = std::move(t);
  }
  // Every byte that went through, both ways.
  std::vector<std::uint8_t> recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  struct Pair {
    int client;
    int target;
  };

  void run() {
    std::vector<Pair> pairs;
    while (!stop_) {
      // Index 0 is the listener, and pair i sits at 1 + 2i for its client and 2 + 2i for its
      // target, which the loop below relies on.
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (auto& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.target, POLLIN, 0});
      }
      // The 50 ms time-out lets the loop see stop_ while nothing arrives; a poll error is treated
      // like a time-out.
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept(listener_, nullptr, nullptr);
        int t = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(target_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // When the accept or the onward connect fails, both sockets are closed, so the client sees
        // its connection end at once.
        if (c >= 0 && ::connect(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          pairs.push_back({c, t});
        } else {
          if (c >= 0) ::close(c);
          ::close(t);
        }
      }
      std::vector<Pair> alive;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        bool ok = true;
        // Any event, hang-up or error included, leads to a recv; the client side goes first, and a
        // false from it skips the target side and closes the pair.
        if (fds[1 + 2 * i].revents) ok = pass(pairs[i].client, pairs[i].target, Direction::ToTarget);
        if (ok && fds[2 + 2 * i].revents) ok = pass(pairs[i].target, pairs[i].client, Direction::FromTarget);
        if (ok) {
          alive.push_back(pairs[i]);
        } else {
          ::close(pairs[i].client);
          ::close(pairs[i].target);
        }
      }
      pairs = std::move(alive);
    }
    for (auto& p : pairs) {
      ::close(p.client);
      ::close(p.target);
    }
  }

  // Returns false when the source has ended or failed, when the destination fails a write, or when
  // the tamper hook asks for a cut; in that last case the chunk, as changed, is still sent.
  bool pass(int from, int to, Direction d) {
    std::vector<std::uint8_t> chunk(65536);
    ssize_t n = ::recv(from, chunk.data(), chunk.size(), 0);
    if (n <= 0) return false;
    chunk.resize(static_cast<std::size_t>(n));
    bool keep = true;
    {
      std::lock_guard lock(mutex_);
      // The chunk is recorded before the hook sees it, so recorded_ keeps the bytes as they
      // arrived, both directions mixed in arrival order.
      recorded_.insert(recorded_.end(), chunk.begin(), chunk.end());
      if (tamper_) keep = tamper_(d, chunk);
    }
    std::size_t sent = 0;
    // send may write only part of the chunk, so this loops until all of it is out.
    while (sent < chunk.size()) {
      ssize_t m = ::send(to, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
      if (m <= 0) return false;
      sent += static_cast<std::size_t>(m);
    }
    return keep;
  }

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Tamper tamper_;
  std::vector<std::uint8_t> recorded_;
  std::thread thread_;
};

}  // namespace tarvik::net::testing
