// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bare TCP client on loopback that speaks the session's wire by hand, to
// send what a well-behaved peer never would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "wire/wire.h"

namespace tarvik::net::testing {

class RawPeer {
 public:
  explicit RawPeer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawPeer() { ::close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }

  // Ends the sending side: the other side reads the end of the stream.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  void send(const std::vector<std::uint8_t>& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The next frame from the other side; nullopt on time-out or close.
  std::optional<std::pair<wire::Kind, std::vector<std::uint8_t>>> read_frame(
      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto d = wire::decode_frame(buffer_);
      if (d.status == wire::DecodeStatus::Ok) {
        std::pair<wire::Kind, std::vector<std::uint8_t>> out{d.frame.kind, {d.frame.body.begin(), d.frame.body.end()}};
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(d.consumed));
        return out;
      }
      if (d.status == wire::DecodeStatus::Bad || !read_some(deadline)) return std::nullopt;
    }
  }

  // Reads (and drops) whatever comes until the other side closes: true if it
  // closed within the limit.
  bool closed_within(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_some(deadline)) buffer_.clear();
    return eof_;
  }

  // Join handshake and player creation, as a library member would do them.
  // Returns the player id the host gave, or 0.
  std::uint32_t join_as_player(const Guid& application) {
    wire::Hello hello;
    hello.application = application;
    hello.listen_port = 1;
    send(wire::encode(hello));
    auto welcome = read_frame();
    if (!welcome || welcome->first != wire::Kind::Welcome) return 0;
    send(wire::encode_frame(wire::Kind::CreatePlayer));
    for (;;) {
      auto f = read_frame();
      if (!f) return 0;
      if (f->first == wire::Kind::PlayerCreated) return wire::parse_player_created(f->second)->id;
    }
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    std::uint8_t chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tarvik::net::testing
