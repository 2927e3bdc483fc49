// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding sessions: the host answers searches on UDP; a search asks by
// broadcast on the local network or one address, and gathers the answers.
// Both live on the session's I/O thread.
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/source_limit.h"
#include "wire/guid.h"
#include "wire/host_port.h"
#include "wire/wire.h"

namespace tarvik::net {

// "1.2.3.4:5" or "[::1]:5".
std::string format_endpoint(const asio::ip::address& address, std::uint16_t port);

// Answers search requests for one session on the search port (IPv4 and IPv6,
// shared with other sessions on the same machine), each source a few times a
// second at most: a request with a forged sender makes the host answer
// someone else, and nobody may aim a stream of answers through it.
class SearchResponder {
 public:
  // The answer to give; nullopt: stay silent (a full session).
  using Describe = std::function<std::optional<wire::SearchReply>()>;
  SearchResponder(asio::io_context& io, std::uint16_t port, Describe describe);
  ~SearchResponder();

 private:
  struct Socket;
  void receive(Socket& s);
  Describe describe_;
  SourceLimit answered_{kSearchAnswersPerSecond, std::chrono::seconds(1)};
  std::vector<std::unique_ptr<Socket>> sockets_;
};

// One search: sends the request (to the broadcast address, or to every
// address the target resolves to), waits `wait`, then calls done with each
// session once, in the order the answers came, kMaxFoundSessions at most.
struct FoundSession {
  wire::SearchReply reply;
  std::string host_address;  // where its host takes connections: "address:port"
};
class SessionSearch : public std::enable_shared_from_this<SessionSearch> {
 public:
  using Done = std::function<void(bool ok, std::vector<FoundSession>)>;
  SessionSearch(asio::io_context& io, Guid application, std::chrono::milliseconds wait);
  // target nullopt: broadcast to broadcast:port.
  void start(std::optional<HostPort> target, const std::string& broadcast, std::uint16_t port, Done done);

 private:
  void send_to(const asio::ip::udp::endpoint& ep);
  // Where to connect for a reply that came from `from`: the router's
  // outside address and port when that is the address this search asked
  // (an outside search), the sender's address with the host's own port
  // otherwise (the LAN).
  std::string host_address_of(const wire::SearchReply& reply, const asio::ip::address& from) const;
  void receive(asio::ip::udp::socket& s);
  void finish(bool ok);

  asio::io_context& io_;
  Guid application_;
  std::chrono::milliseconds wait_;
  asio::ip::udp::socket v4_;
  asio::ip::udp::socket v6_;
  asio::ip::udp::resolver resolver_;
  asio::steady_timer timer_;
  wire::Bytes request_;
  std::array<std::uint8_t, wire::kMaxDatagram> buf4_{};
  std::array<std::uint8_t, wire::kMaxDatagram> buf6_{};
  asio::ip::udp::endpoint from4_, from6_;
  std::vector<asio::ip::address> asked_;  // where the request went
  std::vector<FoundSession> found_;
  Done done_;
};

}  // namespace tarvik::net
