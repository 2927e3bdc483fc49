// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/session_relay.h"

namespace tarvik::net {

using State = relay::RelayAllocation::State;

SessionRelay::SessionRelay(asio::io_context& io, const relay::RelaySetting& setting, const RelayTimes& times,
                           Incoming incoming, Changed changed)
    : io_(io), changed_(std::move(changed)) {
  allocation_ = relay::RelayAllocation::make(io, setting, times, std::move(incoming),
                                             [this](const Status& s) { on_status(s); });
  allocation_->start();
}

SessionRelay::~SessionRelay() {
  // The allocation lives on until the relay has had its free request (or
  // the I/O thread ends); nothing of it calls back here any more.
  allocation_->stop();
  for (auto& [_, done] : waiting_) asio::post(io_, [done = std::move(done)] { done(std::nullopt); });
}

void SessionRelay::connect(const tcp::endpoint& peer, Connected done) {
  if (status().state == State::Allocating) {
    waiting_.emplace_back(peer, std::move(done));
    return;
  }
  allocation_->connect_to(peer, std::move(done));
}

void SessionRelay::on_status(const Status& s) {
  if (s.state != State::Allocating) {
    // Ready: on their way; failed: connect_to says so to each.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [peer, done] : waiting) allocation_->connect_to(peer, std::move(done));
  }
  if (changed_) changed_(s);
}

std::optional<portmap::Reachable> SessionRelay::reach_entry() const {
  const auto& relayed = status().relayed;
  if (status().state != State::Ready || !relayed) return std::nullopt;
  portmap::Reachable r;
  r.kind = portmap::Reachable::Kind::Relayed;
  if (relayed->address().is_v4())
    r.address = portmap::Ipv4(relayed->address().to_v4().to_bytes());
  else
    r.address = portmap::Ipv6(relayed->address().to_v6().to_bytes());
  r.port = relayed->port();
  return r;
}

bool SessionRelay::on_relay(const asio::ip::address& address) const {
  const auto& relayed = status().relayed;
  if (relayed && relayed->address() == address) return true;
  asio::error_code ec;
  const auto server = asio::ip::make_address(setting().host, ec);
  return !ec && server == address;
}

asio::ip::address relayed_source(const asio::ip::tcp::endpoint& peer) {
  // A unique-local IPv6 /64 of the port and the peer's address (its last
  // four bytes): counted per /64 like any IPv6 source, so one per relayed
  // player.
  asio::ip::address_v6::bytes_type b{};
  b[0] = 0xfd;
  b[1] = 0x52;
  b[2] = static_cast<std::uint8_t>(peer.port() >> 8);
  b[3] = static_cast<std::uint8_t>(peer.port());
  if (peer.address().is_v4()) {
    const auto v4 = peer.address().to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), b.begin() + 4);
  } else {
    const auto v6 = peer.address().to_v6().to_bytes();
    std::copy(v6.end() - 4, v6.end(), b.begin() + 4);
  }
  return asio::ip::address_v6(b);
}

}  // namespace tarvik::net
