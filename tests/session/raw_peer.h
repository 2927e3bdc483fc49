// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bare TCP client on loopback that speaks the session's wire by hand, to
// send what a well-behaved peer never would: in the clear, or inside TLS
// once secure() has run (OpenSSL directly, blocking).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "session/lounge_key.h"
#include "session/tls_context.h"
#include "wire/wire.h"

namespace tarvik::net::testing {

class RawPeer {
 public:
  // from: the loopback address to connect from (127.0.0.1 unless given).
  explicit RawPeer(std::uint16_t port, const char* from = nullptr) {
    // OpenSSL writes to a socket the host may have closed already.
    ::signal(SIGPIPE, SIG_IGN);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
      // Its port, once in TIME_WAIT, must not keep a test's listener off it.
      int reuse = 1;
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawPeer() {
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }

  // Ends the sending side: the other side reads the end of the stream.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  void send(const std::vector<std::uint8_t>& bytes) {
    if (ssl_)
      (void)SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    else
      (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // The greeting and the host's answer, in the clear.
  std::optional<wire::GreetingReply> greet(const Guid& application, const Guid& instance = {},
                                           std::uint16_t version = wire::kProtocolVersion,
                                           wire::HelloMode mode = wire::HelloMode::Join) {
    wire::Greeting g;
    g.version = version;
    g.application = application;
    g.instance = instance;
    g.mode = mode;
    send(wire::encode(g));
    auto f = read_frame();
    if (!f || f->first != wire::Kind::GreetingReply) return std::nullopt;
    return wire::parse_greeting_reply(f->second);
  }

  // The TLS handshake as a connector holding key: true when the host took it.
  bool secure(const LoungeKey& key) {
    ssl_ = SSL_new(tls_.connector().native_handle());
    set_handshake_key(ssl_, &key);
    SSL_set_fd(ssl_, fd_);
    timeval t{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    bool ok = SSL_connect(ssl_) == 1;
    set_handshake_key(ssl_, nullptr);
    if (!ok) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    return ok;
  }

  // Starts a handshake holding key and goes no further: the other side has
  // this side's hello, with the key offered, and nothing after it.
  void offer_key(const LoungeKey& key) {
    SSL* ssl = SSL_new(tls_.connector().native_handle());
    set_handshake_key(ssl, &key);
    SSL_set_fd(ssl, fd_);
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    (void)SSL_connect(ssl);  // writes the hello, then would wait for the answer
    ::fcntl(fd_, F_SETFL, flags);
    SSL_free(ssl);
  }

  // Greeting and handshake with the key of `password`, as a joiner would (or
  // a member coming back, with mode Rejoin).
  bool enter(const Guid& application, const std::string& password = {}, int cost_log2 = 10,
             wire::HelloMode mode = wire::HelloMode::Join) {
    auto reply = greet(application, {}, wire::kProtocolVersion, mode);
    if (!reply || reply->status != wire::GreetingStatus::Go) return false;
    instance_ = reply->instance;
    auto key = LoungeKey::derive(password, reply->instance, cost_log2);
    return key && secure(*key);
  }
  const Guid& instance() const { return instance_; }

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
  // Returns the player id the host gave, or 0; token() is then its secret.
  std::uint32_t join_as_player(const Guid& application) {
    if (!ssl_ && !enter(application)) return 0;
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
      if (f->first == wire::Kind::PlayerCreated) {
        auto created = wire::parse_player_created(f->second);
        token_ = created->token;
        return created->id;
      }
    }
  }
  const wire::Token& token() const { return token_; }
  // Says it is player `id` of session `instance` coming back with `token`,
  // as a member does after a host change (once entered in Rejoin mode).
  void send_rejoin_hello(const Guid& application, const Guid& instance, std::uint32_t id, const wire::Token& token) {
    wire::Hello hello;
    hello.mode = wire::HelloMode::Rejoin;
    hello.application = application;
    hello.instance = instance;
    hello.id = id;
    hello.token = token;
    hello.listen_port = 1;
    send(wire::encode(hello));
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || eof_) return false;
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    }
    std::uint8_t chunk[4096];
    ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
  }

  TlsContexts tls_;
  SSL* ssl_ = nullptr;
  Guid instance_{};
  wire::Token token_{};
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tarvik::net::testing
