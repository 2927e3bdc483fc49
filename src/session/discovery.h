// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding sessions: the host answers searches on UDP; a search asks by
// broadcast (IPv4) and by multicast to kSearchGroupIpv6 (IPv6) on the local
// network, or one address, and gathers the answers. Both live on the
// session's I/O thread.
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

// "1.2.3.4:5", "[::1]:5" or, with the interface it was seen on,
// "[fe80::1%eth0]:5".
std::string format_endpoint(const asio::ip::address& address, std::uint16_t port);

// A search aimed at loopback (the broadcast address is 127.x.x.x: tests)
// stays there over IPv6 too: it asks ::1 and the host joins no group, since
// Linux carries no IPv6 multicast over loopback.
bool search_on_loopback(const asio::ip::address_v4& broadcast);

// The interfaces of the LAN search over IPv6, by index: every one that is
// up, takes multicast and has an IPv6 address (loopback has no multicast).
std::vector<unsigned> ipv6_search_interfaces();

// Answers search requests for one session on the search port (IPv4 and IPv6,
// shared with other sessions on the same machine), each source a few times a
// second at most: a request with a forged sender makes the host answer
// someone else, and nobody may aim a stream of answers through it.
class SearchResponder {
 public:
  // The answer to give; nullopt: stay silent (a full session).
  using Describe = std::function<std::optional<wire::SearchReply>()>;
  // broadcast: where the search asks over IPv4 (see search_on_loopback).
  SearchResponder(asio::io_context& io, std::uint16_t port, const std::string& broadcast, Describe describe);
  ~SearchResponder();

 private:
  struct Socket;
  void receive(Socket& s);
  Describe describe_;
  SourceLimit answered_{kSearchAnswersPerSecond, std::chrono::seconds(1)};
  std::vector<std::unique_ptr<Socket>> sockets_;
};

// One search: sends the request (to the broadcast address and the IPv6
// group, or to every address the target resolves to), waits `wait`, then
// calls done with each session once, in the order the answers came,
// kMaxFoundSessions at most. A session that answers over both IPv4 and IPv6
// is listed with its IPv4 address, whichever answer came first.
struct FoundSession {
  wire::SearchReply reply;
  std::string host_address;  // where its host takes connections: "address:port"
  bool over_ipv6 = false;    // the answer came over IPv6
};
class SessionSearch : public std::enable_shared_from_this<SessionSearch> {
 public:
  using Done = std::function<void(bool ok, std::vector<FoundSession>)>;
  SessionSearch(asio::io_context& io, Guid application, std::chrono::milliseconds wait);
  // target nullopt: broadcast to broadcast:port.
  void start(std::optional<HostPort> target, const std::string& broadcast, std::uint16_t port, Done done);

 private:
  void send_to(const asio::ip::udp::endpoint& ep);
  // The LAN search's IPv6 half: the group on each interface, or ::1.
  void ask_ipv6_lan(bool on_loopback, std::uint16_t port);
  void take_answer(const wire::SearchReply& reply, asio::ip::address from);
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
