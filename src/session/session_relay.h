// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// This client's address on a relay (TURN over TCP), for a session whose
// players no direct connection reaches: it holds the allocation for as long
// as the session is open, hands the session every connection that comes
// through the relay as a finished TCP stream with the peer the relay named,
// and makes connections out through the relay, waiting for the allocation
// when it is still being made. The session runs its greeting and TLS on
// those streams as on any other. Lives on the session's I/O thread.
#include <asio.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "portmap/reach_order.h"
#include "relay/relay_allocation.h"
#include "relay/relay_setting.h"

namespace tarvik::net {

class SessionRelay {
 public:
  using tcp = asio::ip::tcp;
  using Status = relay::RelayAllocation::Status;
  using Incoming = std::function<void(tcp::socket, const tcp::endpoint& peer)>;
  using Changed = std::function<void(const Status&)>;
  using Connected = relay::RelayAllocation::Connected;

  SessionRelay(asio::io_context& io, const relay::RelaySetting& setting, const RelayTimes& times, Incoming incoming,
               Changed changed);
  // Gives the allocation back (without waiting for the relay's answer).
  ~SessionRelay();
  SessionRelay(const SessionRelay&) = delete;
  SessionRelay& operator=(const SessionRelay&) = delete;

  // Connects to peer through the relay; done once, never from within this
  // call (nullopt: the relay could not make the connection, or has no
  // allocation for this client).
  void connect(const tcp::endpoint& peer, Connected done);

  const Status& status() const { return allocation_->status(); }
  const relay::RelaySetting& setting() const { return allocation_->setting(); }
  // "R61.10.0.100:50123" for the reach list, once the relayed address is there.
  std::optional<portmap::Reachable> reach_entry() const;
  // Whether address is the relay's own (where every relayed address lives):
  // such an address takes nothing but what comes through the relay.
  bool on_relay(const asio::ip::address& address) const;

 private:
  void on_status(const Status& s);

  asio::io_context& io_;
  Changed changed_;
  std::shared_ptr<relay::RelayAllocation> allocation_;
  // Connections asked for while the allocation is being made.
  std::vector<std::pair<tcp::endpoint, Connected>> waiting_;
};

// The source a connection through the relay is counted under (password
// guesses, handshake slots). Every player relayed there comes from the
// relay's own address; the port its allocation holds tells them apart. The
// keys refused through one relay are bounded together besides.
asio::ip::address relayed_source(const asio::ip::tcp::endpoint& peer);

}  // namespace tarvik::net
