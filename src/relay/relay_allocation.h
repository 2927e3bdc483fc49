// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One allocation on a relay (TURN with TCP allocations), over Asio.
//
// A control connection to the relay carries the requests: Allocate for a
// TCP relayed address (signed with the long-term credentials once the relay
// has named its realm and a nonce), its refresh before the lifetime runs
// out, and a permission for the relay's own address, so that every player
// relayed through the same server may connect. Each peer that connects to
// the relayed address is announced by a ConnectionAttempt and taken with a
// data connection of its own and ConnectionBind; a connection out to a peer
// is a Connect, then the same bind. A bound data connection is a plain TCP
// stream to the peer: the session runs its greeting and TLS on it as on any
// other, and the relay sees only that.
//
// Anything that goes wrong with the allocation (no answer, an error, a
// refused refresh, the control connection gone) ends it with the reason
// told, and it is made anew after a pause, each pause twice the last (up to
// a minute). Lives on the thread that runs the io_context given; every
// member is called there only, and after stop() no callback runs.
#include <asio.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "relay/refresh_schedule.h"
#include "relay/relay_setting.h"
#include "relay/stun_message.h"
#include "relay/turn_answers.h"
#include "wire/tunables.h"

namespace tarvik::relay {

class RelayAllocation : public std::enable_shared_from_this<RelayAllocation> {
 public:
  using tcp = asio::ip::tcp;

  enum class State { Allocating, Ready, Failed, Stopped };
  struct Status {
    State state = State::Allocating;
    RelayFailure failure = RelayFailure::None;  // Failed: why
    int code = 0;                               // Failed: the relay's error code, if it gave one
    std::optional<tcp::endpoint> relayed;       // Ready: where peers connect to reach this client
    bool operator==(const Status&) const = default;
  };

  // A peer connected to the relayed address: its bound data connection, and
  // the peer's address as the relay saw it (the socket's own remote end is
  // the relay).
  using Incoming = std::function<void(tcp::socket, const tcp::endpoint& peer)>;
  using StatusChanged = std::function<void(const Status&)>;
  // A connection out through the relay: the bound data connection, or
  // nullopt when it could not be made.
  using Connected = std::function<void(std::optional<tcp::socket>)>;

  static std::shared_ptr<RelayAllocation> make(asio::io_context& io, RelaySetting setting, net::RelayTimes times,
                                               Incoming incoming, StatusChanged changed);
  ~RelayAllocation();
  RelayAllocation(const RelayAllocation&) = delete;
  RelayAllocation& operator=(const RelayAllocation&) = delete;

  // Allocates, and keeps the allocation up until stop().
  void start();
  // Connects to peer from the relayed address; done is called once (unless
  // stopped meanwhile), never from within this call.
  void connect_to(const tcp::endpoint& peer, Connected done);
  // Frees the allocation (a refresh with lifetime 0, answered or not within
  // free_wait) and closes; then done, if given.
  void stop(std::function<void()> done = {});

  const Status& status() const { return status_; }
  const RelaySetting& setting() const { return setting_; }

 private:
  struct Request {
    Method method;
    std::function<void(MessageWriter&)> attributes;
    // The answer, or nullptr when none came (then the allocation failed,
    // unless the request was a Connect, which fails alone).
    std::function<void(const Message*, const Answer&)> done;
    int resent = 0;
  };
  struct Bind;

  RelayAllocation(asio::io_context& io, RelaySetting setting, net::RelayTimes times, Incoming incoming,
                  StatusChanged changed);

  void wake();
  void arm_schedule();
  void begin_allocate();
  void on_allocated(const Message& m);
  void send_permission();
  void send_refresh();
  void fail(RelayFailure why, int code = 0);
  void set_status(Status s);

  void queue_request(Request r);
  void send_front();
  void write(Bytes message);
  void write_more();
  void read_next();
  void on_message(const Message& m);
  void on_request_timeout();
  Bytes signed_message(const Request& r, const TransactionId& id) const;

  void bind(std::uint32_t connection_id, Connected done);
  void bind_write(const std::shared_ptr<Bind>& b);
  void bind_read(const std::shared_ptr<Bind>& b);
  void bind_done(const std::shared_ptr<Bind>& b, bool ok);

  asio::io_context& io_;
  RelaySetting setting_;
  net::RelayTimes times_;
  Incoming incoming_;
  StatusChanged changed_;
  Status status_;
  bool stopped_ = false;
  std::function<void()> stop_done_;  // stop()'s, once the allocation is given back
  std::uint64_t generation_ = 0;  // a new one per allocation: stale handlers do nothing

  RefreshSchedule schedule_;
  asio::steady_timer schedule_timer_;
  tcp::resolver resolver_;
  tcp::socket control_;
  tcp::endpoint server_;  // where the control connection went: data connections go there too
  Credentials credentials_;
  std::string realm_;
  std::string nonce_;
  std::optional<IntegrityKey> key_;
  std::vector<asio::ip::address> permitted_;  // the relayed address's own first

  std::deque<Request> requests_;  // the front one is on its way
  bool request_out_ = false;
  TransactionId request_id_{};
  std::optional<IntegrityKey> request_key_;
  asio::steady_timer request_timer_;
  std::deque<std::shared_ptr<Bytes>> writes_;  // the front one is being written
  std::size_t binds_ = 0;
};

// Allocates once on the relay and frees the allocation again, on a thread
// of its own; returns what came of it (Ready with the relayed address, or
// Failed with the reason). Blocks for at most a few request time-outs.
RelayAllocation::Status try_relay(const RelaySetting& setting, const net::RelayTimes& times = {});

}  // namespace tarvik::relay
