// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/discovery.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

namespace tarvik::net {

// IPv6 addresses go in brackets so the port's colon is not read as part of the address: port 2300
// gives "[address]:2300" for IPv6 and "address:2300" for IPv4.
std::string format_endpoint(const asio::ip::address& address, std::uint16_t port) {
  if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(port);
  return address.to_string() + ":" + std::to_string(port);
}

// A loopback broadcast address means the search stays on this machine: the searcher then asks the
// IPv6 loopback instead of the multicast group, and the responder joins no group.
bool search_on_loopback(const asio::ip::address_v4& broadcast) { return broadcast.is_loopback(); }

// getifaddrs lists an interface once per address, so each index is kept once. Only interfaces that
// are up, can multicast and are not loopback count. When getifaddrs fails, the list is empty and
// no IPv6 LAN search or group join happens.
std::vector<unsigned> ipv6_search_interfaces() {
  std::vector<unsigned> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6) continue;
    const unsigned flags = a->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    const unsigned index = ::if_nametoindex(a->ifa_name);
    if (index != 0 && std::find(out.begin(), out.end(), index) == out.end()) out.push_back(index);
  }
  ::freeifaddrs(list);
  return out;
}

namespace {

// The scope id ties the group to one interface, so a join or a send on it uses that interface
// only.
asio::ip::address_v6 search_group_on(unsigned interface_index) {
  asio::ip::address_v6 group = asio::ip::make_address_v6(kSearchGroupIpv6);
  group.scope_id(interface_index);
  return group;
}

// Whose searches count together: a link-local address stands for one
// machine on the link (its /64 is every machine's there).
asio::ip::address answer_source(const asio::ip::address& from) {
  if (from.is_v6() && from.to_v6().is_link_local()) return from;
  return source_group(from);
}

}  // namespace

// --- the host's side ---

struct SearchResponder::Socket {
  explicit Socket(asio::io_context& io) : socket(io) {}
  asio::ip::udp::socket socket;
  // Each socket has its own receive running, so each needs its own sender endpoint and buffer; a
  // reply goes back to `from`.
  asio::ip::udp::endpoint from;
  std::array<std::uint8_t, wire::kMaxDatagram> buf{};
};

// A protocol whose socket fails to open or bind is skipped, so the responder may run on one socket
// or on none.
SearchResponder::SearchResponder(asio::io_context& io, std::uint16_t port, const std::string& broadcast,
                                 Describe describe)
    : describe_(std::move(describe)) {
  asio::error_code broadcast_ec;
  const bool on_loopback = search_on_loopback(asio::ip::make_address_v4(broadcast, broadcast_ec));
  for (auto protocol : {asio::ip::udp::v4(), asio::ip::udp::v6()}) {
    auto s = std::make_unique<Socket>(io);
    asio::error_code ec;
    s->socket.open(protocol, ec);
    if (ec) continue;
    // Several sessions on one machine all hear a broadcast.
    s->socket.set_option(asio::socket_base::reuse_address(true), ec);
    // Keeps IPv4 datagrams on the IPv4 socket bound to the same port, so no search is answered
    // twice.
    if (protocol == asio::ip::udp::v6()) s->socket.set_option(asio::ip::v6_only(true), ec);
    s->socket.bind({protocol == asio::ip::udp::v4() ? asio::ip::address(asio::ip::address_v4::any())
                                                    : asio::ip::address(asio::ip::address_v6::any()),
                    port},
                   ec);
    if (ec) continue;
    if (protocol == asio::ip::udp::v6() && !on_loopback)
      for (unsigned index : ipv6_search_interfaces())
        s->socket.set_option(asio::ip::multicast::join_group(search_group_on(index)), ec);  // per interface: may fail alone
    // The receive starts before the move into sockets_, but it captures the Socket itself, which
    // the unique_ptr keeps in place.
    receive(*s);
    sockets_.push_back(std::move(s));
  }
}

// Closing makes the pending receives end with operation_aborted, on which receive stops re-arming.
SearchResponder::~SearchResponder() {
  for (auto& s : sockets_) {
    asio::error_code ec;
    s->socket.close(ec);
  }
}

// An answer goes out only when describe_ has a reply, its application matches the request's, and
// answered_ lets this source have one now. Any other outcome, including a malformed datagram or a
// receive error, just re-arms the receive.
void SearchResponder::receive(Socket& s) {
  s.socket.async_receive_from(asio::buffer(s.buf), s.from, [this, &s](const asio::error_code& ec, std::size_t n) {
    if (ec == asio::error::operation_aborted || !s.socket.is_open()) return;
    if (!ec) {
      auto request = wire::parse_search_request({s.buf.data(), n});
      if (request) {
        auto reply = describe_();
        if (reply && reply->application == request->application &&
            answered_.take(answer_source(s.from.address()), std::chrono::steady_clock::now())) {
          auto bytes = wire::encode(*reply);
          asio::error_code send_ec;
          s.socket.send_to(asio::buffer(bytes), s.from, 0, send_ec);  // one datagram: does not wait long
        }
      }
    }
    receive(s);
  });
}

// --- the searcher's side ---

SessionSearch::SessionSearch(asio::io_context& io, Guid application, std::chrono::milliseconds wait)
    : io_(io), application_(application), wait_(wait), v4_(io), v6_(io), resolver_(io), timer_(io) {
  // Encoded once; send_to sends the same request to every address asked.
  request_ = wire::encode(wire::SearchRequest{application});
}

// Each socket is optional. The timer ends the search successfully after wait_ with whatever
// answered by then. Without a target, an unparsable broadcast address ends it at once with false.
// Otherwise one IPv4 broadcast and the IPv6 LAN requests go out. With a target, every resolved
// endpoint is asked, and a failed or empty resolve ends with false.
void SessionSearch::start(std::optional<HostPort> target, const std::string& broadcast, std::uint16_t port,
                          Done done) {
  done_ = std::move(done);
  asio::error_code ec;
  v4_.open(asio::ip::udp::v4(), ec);
  if (!ec) {
    v4_.set_option(asio::socket_base::broadcast(true), ec);
    receive(v4_);
  }
  asio::error_code ec6;
  v6_.open(asio::ip::udp::v6(), ec6);
  if (!ec6) {
    v6_.set_option(asio::ip::v6_only(true), ec6);
    receive(v6_);
  }
  auto self = shared_from_this();
  timer_.expires_after(wait_);
  timer_.async_wait([this, self](const asio::error_code& e) {
    if (e != asio::error::operation_aborted) finish(true);
  });
  if (!target) {
    auto address = asio::ip::make_address_v4(broadcast, ec);
    if (ec) return finish(false);
    send_to({address, port});
    ask_ipv6_lan(search_on_loopback(address), port);
    return;
  }
  resolver_.async_resolve(target->host, std::to_string(target->port),
                          [this, self](const asio::error_code& e, asio::ip::udp::resolver::results_type results) {
                            // A cleared done_ means finish already ran, so late results are
                            // ignored.
                            if (!done_) return;
                            if (e || results.empty()) return finish(false);
                            for (const auto& r : results) send_to(r.endpoint());
                          });
}

// The outside port is used only when the search itself asked that outside address (asked_). For
// example, a reply with outside port 40000 and tcp_port 2300 gives port 40000 only in that case;
// otherwise the sender's address is used with port 2300.
std::string SessionSearch::host_address_of(const wire::SearchReply& reply, const asio::ip::address& from) const {
  // Asked at the host's router's outside address: the router passes the
  // outside port on, which may be another number than the host's own.
  if (reply.outside_tcp_port != 0) {
    const asio::ip::address outside = asio::ip::make_address_v4(reply.outside_address);
    if (std::find(asked_.begin(), asked_.end(), outside) != asked_.end())
      return format_endpoint(outside, reply.outside_tcp_port);
  }
  return format_endpoint(from, reply.tcp_port);
}

void SessionSearch::send_to(const asio::ip::udp::endpoint& ep) {
  auto& s = ep.address().is_v4() ? v4_ : v6_;
  if (!s.is_open()) return;
  // Recorded for host_address_of, which trusts an outside port only for an address that was asked.
  asked_.push_back(ep.address());
  asio::error_code ec;
  s.send_to(asio::buffer(request_), ep, 0, ec);
}

void SessionSearch::ask_ipv6_lan(bool on_loopback, std::uint16_t port) {
  if (on_loopback) return send_to({asio::ip::address_v6::loopback(), port});
  for (unsigned index : ipv6_search_interfaces()) send_to({search_group_on(index), port});
}

// A reply is dropped when it comes from another application or claims more players than its
// maximum. Answers are matched by instance, so a host heard over both protocols is listed once,
// with its IPv4 answer kept. A new instance beyond kMaxFoundSessions is dropped.
void SessionSearch::take_answer(const wire::SearchReply& reply, asio::ip::address from) {
  if (reply.application != application_ || reply.current_players > reply.max_players) return;
  if (from.is_v6() && from.to_v6().is_v4_mapped()) from = asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
  FoundSession found{reply, host_address_of(reply, from), from.is_v6()};
  auto same = std::find_if(found_.begin(), found_.end(),
                           [&](const FoundSession& f) { return f.reply.instance == reply.instance; });
  if (same == found_.end()) {
    if (found_.size() < kMaxFoundSessions) found_.push_back(std::move(found));
  } else if (same->over_ipv6 && !found.over_ipv6) {
    *same = std::move(found);  // IPv4 first, as before the search asked over IPv6
  }
}

void SessionSearch::receive(asio::ip::udp::socket& s) {
  auto self = shared_from_this();
  // Each socket has its own buffer and sender endpoint, chosen by the socket's identity.
  bool is4 = &s == &v4_;
  auto& buf = is4 ? buf4_ : buf6_;
  auto& from = is4 ? from4_ : from6_;
  s.async_receive_from(asio::buffer(buf), from, [this, self, &s, &buf, &from](const asio::error_code& ec, std::size_t n) {
    if (!done_ || ec == asio::error::operation_aborted) return;
    if (!ec) {
      if (auto reply = wire::parse_search_reply({buf.data(), n})) take_answer(*reply, from.address());
    }
    receive(s);
  });
}

// done_ is cleared before anything is cancelled, so the handlers that the cancels and closes abort
// find it empty and return. That makes finish run once, whether the timer, a failure or the caller
// ends the search first.
void SessionSearch::finish(bool ok) {
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  asio::error_code ec;
  timer_.cancel();
  resolver_.cancel();
  v4_.close(ec);
  v6_.close(ec);
  done(ok, std::move(found_));
}

}  // namespace tarvik::net
