// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A TCP relay on loopback that the test controls: members reach the host
// through it, and the test breaks their links under them as a failing
// network would (reset, one side cut, or a way that leads nowhere), or
// makes them slow.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::net::testing {

class LinkRelay {
 public:
  // listen_address: a loopback address where the relay takes links (a
  // router's outside address stands in as another loopback address).
  explicit LinkRelay(std::uint16_t target_port, std::string listen_address = "127.0.0.1")
      : target_port_(target_port), listen_address_(std::move(listen_address)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, listen_address_.c_str(), &a.sin_addr) != 1) throw std::runtime_error("relay: bad address");
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("relay: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accepter_ = std::thread([this] { accept_loop(); });
  }

  ~LinkRelay() {
    stop_ = true;
    accepter_.join();
    {
      std::lock_guard lock(mutex_);
      for (auto& l : links_) ::shutdown(l->member, SHUT_RDWR);
    }
    for (auto& l : links_) l->pump.join();
    for (auto& l : links_) {
      ::close(l->member);
      ::close(l->host);
    }
    for (int fd : silent_) ::close(fd);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return listen_address_ + ":" + std::to_string(port_); }

  // Breaks every link through the relay. Both sides see their connection
  // end, or, with member_side_only, the host keeps a link that goes nowhere.
  void break_links(bool member_side_only = false) {
    std::lock_guard lock(mutex_);
    for (auto& l : links_) {
      if (l->broken) continue;
      l->broken = true;
      ::shutdown(l->member, SHUT_RDWR);
      if (!member_side_only) ::shutdown(l->host, SHUT_RDWR);
    }
  }
  // While blocked, connections are taken and left unanswered.
  void set_blocked(bool blocked) { blocked_ = blocked; }
  // While held, connections are taken and wait, unanswered, until released;
  // then they go on to the host as if the network had been slow.
  void set_held(bool held) { held_ = held; }
  int links_made() const { return made_.load(); }
  // Links made from now on carry at most `bytes` from the host to the member
  // every `period`, and take no more from the host meanwhile (with a small
  // receive buffer): what the host sends waits on its side, as behind a slow
  // link or a member that reads just enough. The host's reset still ends
  // the link at once.
  void set_pace(std::size_t bytes, std::chrono::milliseconds period) {
    pace_period_ = period;
    pace_bytes_ = bytes;
  }

 private:
  struct Link {
    int member = -1;
    int host = -1;
    bool broken = false;
    std::size_t pace_bytes = 0;  // none: as fast as it goes
    std::chrono::milliseconds pace_period{0};
    std::thread pump;
  };

  void accept_loop() {
    std::vector<int> waiting;  // taken while held
    while (!stop_) {
      if (!held_) {
        for (int member : waiting) link_to_host(member);
        waiting.clear();
      }
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int member = ::accept(listener_, nullptr, nullptr);
      if (member < 0) continue;
      if (blocked_) {
        silent_.push_back(member);
        continue;
      }
      if (held_) {
        waiting.push_back(member);
        continue;
      }
      link_to_host(member);
    }
    for (int member : waiting) ::close(member);
  }

  void link_to_host(int member) {
    int host = ::socket(AF_INET, SOCK_STREAM, 0);
    if (pace_bytes_ > 0) {
      int small = 4096;
      ::setsockopt(host, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_port_);
    if (::connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(host);
      ::close(member);
      return;
    }
    auto link = std::make_unique<Link>();
    link->member = member;
    link->host = host;
    link->pace_bytes = pace_bytes_;
    link->pace_period = pace_period_;
    Link* l = link.get();
    std::lock_guard lock(mutex_);
    ++made_;
    link->pump = std::thread([this, l] { pump(*l); });
    links_.push_back(std::move(link));
  }

  // Copies both ways until either side ends or the link is broken.
  void pump(Link& l) {
    char buf[65536];
    std::size_t allowance = l.pace_bytes;
    auto refill = std::chrono::steady_clock::now() + l.pace_period;
    auto end_both = [&] {
      std::lock_guard lock(mutex_);
      l.broken = true;
      ::shutdown(l.member, SHUT_RDWR);
      ::shutdown(l.host, SHUT_RDWR);
    };
    for (;;) {
      if (l.pace_bytes > 0 && std::chrono::steady_clock::now() >= refill) {
        allowance = l.pace_bytes;
        refill = std::chrono::steady_clock::now() + l.pace_period;
      }
      const bool from_host = l.pace_bytes == 0 || allowance > 0;
      pollfd p[2] = {{l.member, POLLIN, 0}, {l.host, static_cast<short>(from_host ? POLLIN : 0), 0}};
      if (::poll(p, 2, 50) < 0) return;
      {
        std::lock_guard lock(mutex_);
        if (l.broken) return;
      }
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int from = i == 0 ? l.member : l.host, to = i == 0 ? l.host : l.member;
        const std::size_t want = i == 1 && l.pace_bytes > 0 ? std::min(sizeof buf, allowance) : sizeof buf;
        const ssize_t n = want > 0 ? ::recv(from, buf, want, 0) : 0;  // a paced link's host side ended
        if (n <= 0) return end_both();
        if (i == 1 && l.pace_bytes > 0) allowance -= static_cast<std::size_t>(n);
        for (ssize_t off = 0; off < n;) {
          const ssize_t w = ::send(to, buf + off, static_cast<std::size_t>(n - off), MSG_NOSIGNAL);
          if (w <= 0) return end_both();
          off += w;
        }
      }
    }
  }

  std::uint16_t target_port_;
  std::string listen_address_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> blocked_{false};
  std::atomic<bool> held_{false};
  std::atomic<int> made_{0};
  std::atomic<std::size_t> pace_bytes_{0};
  std::atomic<std::chrono::milliseconds> pace_period_{std::chrono::milliseconds(0)};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<int> silent_;
  std::thread accepter_;
};

}  // namespace tarvik::net::testing
