// SPDX-License-Identifier: GPL-3.0-or-later
#include "relay/relay_allocation.h"

#include <algorithm>
#include <openssl/rand.h>

namespace tarvik::relay {

namespace {

using Clock = std::chrono::steady_clock;

// The random id is what lets an answer be matched to the request that is out.
TransactionId new_transaction_id() {
  TransactionId id{};
  RAND_bytes(id.data(), static_cast<int>(id.size()));
  return id;
}

// The wall clock is used because time-limited credentials count from the epoch; the steady clock
// used for scheduling has no fixed epoch.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Handed to a request's callback together with a null message when its request was dropped or
// timed out.
Answer no_answer() {
  Answer a;
  a.failure = RelayFailure::NoAnswer;
  return a;
}

// Permissions are per address: one for the relay's own covers every player
// relayed through it.
constexpr std::size_t kMaxPermissions = 8;

}  // namespace

// A data connection being bound: connected to the relay, ConnectionBind
// sent, its answer awaited. Once bound, the bytes that follow are the peer's.
struct RelayAllocation::Bind {
  explicit Bind(asio::io_context& io) : socket(io), timer(io) {}
  tcp::socket socket;
  asio::steady_timer timer;
  std::uint32_t connection_id = 0;
  // Called once, with the bound socket or with nullopt.
  Connected done;
  // The ConnectionBind's transaction; an answer with any other id fails the bind.
  TransactionId id{};
  // The key at send time, used to check the answer even if key_ changes in the meantime.
  std::optional<IntegrityKey> key;
  // Held here and captured in handlers so the bytes outlive each asynchronous read or write.
  std::shared_ptr<Bytes> buffer;
  // Stale-nonce resends so far; only one is allowed.
  int resent = 0;
  // Set by whichever of timer, error or answer comes first; every later handler returns without
  // acting.
  bool finished = false;
};

// Held in a shared_ptr because every asynchronous handler keeps the allocation alive through
// shared_from_this().
std::shared_ptr<RelayAllocation> RelayAllocation::make(asio::io_context& io, RelaySetting setting,
                                                       net::RelayTimes times, Incoming incoming,
                                                       StatusChanged changed) {
  return std::shared_ptr<RelayAllocation>(
      new RelayAllocation(io, std::move(setting), times, std::move(incoming), std::move(changed)));
}

RelayAllocation::RelayAllocation(asio::io_context& io, RelaySetting setting, net::RelayTimes times, Incoming incoming,
                                 StatusChanged changed)
    : io_(io),
      setting_(std::move(setting)),
      times_(times),
      incoming_(std::move(incoming)),
      changed_(std::move(changed)),
      schedule_(times),
      schedule_timer_(io),
      resolver_(io),
      control_(io),
      request_timer_(io) {}

RelayAllocation::~RelayAllocation() {
  asio::error_code ec;
  control_.close(ec);
}

// The allocation is due now, but begin_allocate runs from the timer's handler, not inside this
// call.
void RelayAllocation::start() {
  schedule_.start(Clock::now());
  arm_schedule();
}

// expires_at cancels any wait still pending; that handler gets an error and does nothing, so only
// the latest wait acts.
void RelayAllocation::arm_schedule() {
  const auto at = schedule_.next();
  if (at == RefreshSchedule::TimePoint::max()) {
    schedule_timer_.cancel();
    return;
  }
  schedule_timer_.expires_at(at);
  schedule_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (!ec && !self->stopped_) self->wake();
  });
}

// sent() marks what is started as on its way, so a wake before its answer does not start it again.
void RelayAllocation::wake() {
  const auto due = schedule_.due(Clock::now());
  schedule_.sent(due);
  switch (due) {
    case RefreshSchedule::Due::Allocate: begin_allocate(); break;
    case RefreshSchedule::Due::Refresh: send_refresh(); break;
    case RefreshSchedule::Due::Permission: send_permission(); break;
    case RefreshSchedule::Due::Nothing: break;
  }
  arm_schedule();
}

// Raising generation_ makes every handler of the earlier attempt see a mismatch and return. All
// per-connection state is dropped, since realm, nonce, key and permissions belong to the old
// allocation.
void RelayAllocation::begin_allocate() {
  ++generation_;
  asio::error_code ec;
  control_.close(ec);
  requests_.clear();
  request_out_ = false;
  writes_.clear();
  key_.reset();
  realm_.clear();
  nonce_.clear();
  permitted_.clear();
  // Time-limited credentials are made afresh for every allocation.
  credentials_ = credentials_for(setting_, unix_now(), times_.credentials_valid_for);
  set_status({});
  // set_status reports nothing once stopped, so returning here leaves nothing to tell.
  if (stopped_) return;
  // This timer covers resolving and connecting together; it is cancelled once connected, and
  // send_front arms it again for each request.
  request_timer_.expires_after(times_.request_timeout);
  request_timer_.async_wait([self = shared_from_this(), gen = generation_](const asio::error_code& e) {
    if (!e && gen == self->generation_) self->fail(RelayFailure::NoAnswer);
  });
  resolver_.async_resolve(
      setting_.host, std::to_string(setting_.port),
      [self = shared_from_this(), gen = generation_](const asio::error_code& e, tcp::resolver::results_type found) {
        if (gen != self->generation_ || self->stopped_) return;
        if (e || found.empty()) return self->fail(RelayFailure::NoAnswer);
        asio::async_connect(self->control_, found,
                            [self, gen](const asio::error_code& e2, const tcp::endpoint& server) {
                              if (gen != self->generation_ || self->stopped_) return;
                              if (e2) return self->fail(RelayFailure::NoAnswer);
                              self->request_timer_.cancel();
                              self->server_ = server;
                              // Reading starts before the Allocate goes out, so its answer is
                              // caught.
                              self->read_next();
                              Request allocate{Method::Allocate,
                                               [](MessageWriter& w) {
                                                 // The transport goes as a protocol number followed
                                                 // by three zero bytes.
                                                 const std::uint8_t tcp_transport[4] = {kTransportTcp, 0, 0, 0};
                                                 w.add(attribute::kRequestedTransport, tcp_transport);
                                               },
                                               [self](const Message* m, const Answer& a) {
                                                 // A null message means fail() dropped the request
                                                 // and has already dealt with the failure.
                                                 if (!m) return;
                                                 if (a.kind != Answer::Kind::Success) return self->fail(a.failure, a.code);
                                                 self->on_allocated(*m);
                                               }};
                              self->queue_request(std::move(allocate));
                            });
      });
}

void RelayAllocation::on_allocated(const Message& m) {
  auto allocated = read_allocated(m);
  // An answer that read_allocated() cannot use fails the whole allocation as garbage.
  if (!allocated) return fail(RelayFailure::Garbage);
  status_.relayed = allocated->relayed;
  schedule_.allocated(Clock::now(), allocated->lifetime);
  // Any peers permitted before are dropped; the list restarts with the relayed address alone, and
  // its permission is sent at once.
  permitted_ = {allocated->relayed.address()};
  send_permission();
  arm_schedule();
}

void RelayAllocation::send_permission() {
  Request permission{Method::CreatePermission,
                     [peers = permitted_, relayed = status_.relayed](MessageWriter& w) {
                       for (const auto& address : peers)
                         w.add_address(attribute::kXorPeerAddress, tcp::endpoint(address, relayed->port()));
                     },
                     [self = shared_from_this()](const Message* m, const Answer& a) {
                       if (!m) return;
                       if (a.kind != Answer::Kind::Success) return self->fail(a.failure, a.code);
                       self->schedule_.permitted(Clock::now());
                       self->arm_schedule();
                       // Ready is reported on the first successful permission only; later
                       // refreshes find it already set.
                       if (self->status_.state != State::Ready)
                         self->set_status({State::Ready, RelayFailure::None, 0, self->status_.relayed});
                     }};
  queue_request(std::move(permission));
}

void RelayAllocation::send_refresh() {
  // The Refresh carries no lifetime; the lifetime in the answer sets the next refresh. A zero
  // lifetime counts as garbage, since it would mean the allocation is gone.
  Request refresh{Method::Refresh, [](MessageWriter&) {},
                  [self = shared_from_this()](const Message* m, const Answer& a) {
                    if (!m) return;
                    if (a.kind != Answer::Kind::Success) return self->fail(a.failure, a.code);
                    auto lifetime = read_refreshed(*m);
                    if (!lifetime || lifetime->count() == 0) return self->fail(RelayFailure::Garbage);
                    self->schedule_.allocated(Clock::now(), *lifetime);
                    self->arm_schedule();
                  }};
  queue_request(std::move(refresh));
}

void RelayAllocation::fail(RelayFailure why, int code) {
  // Bumping generation_ discards every handler still in flight. Pending requests are moved out
  // first, so their callbacks can queue new requests or call stop() without changing the list
  // being walked.
  ++generation_;
  asio::error_code ec;
  control_.close(ec);
  resolver_.cancel();
  request_timer_.cancel();
  request_out_ = false;
  writes_.clear();
  auto pending = std::move(requests_);
  requests_.clear();
  // Once stopped, this is how a stop ends: the stop callback is posted, and the pending requests
  // are not told.
  if (stopped_) {
    if (stop_done_) asio::post(io_, std::move(stop_done_));
    stop_done_ = nullptr;
    return;
  }
  schedule_.failed(Clock::now());
  set_status({State::Failed, why, code, std::nullopt});
  // The news may have stopped this allocation: then nothing more is told.
  for (auto& r : pending) {
    if (stopped_) return;
    r.done(nullptr, no_answer());
  }
  if (!stopped_) arm_schedule();
}

void RelayAllocation::set_status(Status s) {
  // An unchanged status is not reported again.
  if (s == status_) return;
  status_ = std::move(s);
  if (changed_ && !stopped_) changed_(status_);
}

// ---- requests on the control connection, one at a time ----

void RelayAllocation::queue_request(Request r) {
  // Only one request is on the wire at a time; send_front() does nothing while one is out.
  requests_.push_back(std::move(r));
  send_front();
}

// The request's own attributes come first. Before a challenge has supplied a key, the message goes
// unsigned; afterwards it carries username, realm and nonce and is signed with the key.
Bytes RelayAllocation::signed_message(const Request& r, const TransactionId& id) const {
  MessageWriter w(r.method, MessageClass::Request, id);
  r.attributes(w);
  if (!key_) return w.finish();
  w.add_text(attribute::kUsername, credentials_.user);
  w.add_text(attribute::kRealm, realm_);
  w.add_text(attribute::kNonce, nonce_);
  return w.finish(*key_);
}

void RelayAllocation::send_front() {
  if (request_out_ || requests_.empty() || !control_.is_open()) return;
  // Every send, resends after a challenge included, gets a fresh id. request_key_ keeps the key
  // this request was signed with, so its answer is checked with that same key.
  request_id_ = new_transaction_id();
  request_key_ = key_;
  request_out_ = true;
  write(signed_message(requests_.front(), request_id_));
  // During a stop, the free request waits only free_wait.
  request_timer_.expires_after(stopped_ ? times_.free_wait : times_.request_timeout);
  request_timer_.async_wait([self = shared_from_this(), gen = generation_, id = request_id_](const asio::error_code& e) {
    // The timeout acts only if the same attempt is running and this very request is still out.
    if (!e && gen == self->generation_ && self->request_out_ && self->request_id_ == id) self->on_request_timeout();
  });
}

void RelayAllocation::on_request_timeout() {
  // Any other request timing out, or any request while stopping, ends the whole allocation.
  if (stopped_ || requests_.front().method != Method::Connect) return fail(RelayFailure::NoAnswer);
  // A peer that does not answer the relay costs only that connection.
  auto connect = std::move(requests_.front());
  requests_.pop_front();
  request_out_ = false;
  connect.done(nullptr, no_answer());
  send_front();
}

void RelayAllocation::write(Bytes message) {
  // Only the first queued buffer starts a write; write_more() takes the rest in order, so two
  // writes never overlap on the socket.
  writes_.push_back(std::make_shared<Bytes>(std::move(message)));
  if (writes_.size() == 1) write_more();
}

void RelayAllocation::write_more() {
  // The buffer stays at the front until its write completes, and the handler's copy of the pointer
  // keeps its bytes alive.
  auto buffer = writes_.front();
  asio::async_write(control_, asio::buffer(*buffer),
                    [self = shared_from_this(), gen = generation_, buffer](const asio::error_code& e, std::size_t) {
                      if (gen != self->generation_) return;
                      self->writes_.pop_front();
                      if (e) return self->fail(RelayFailure::NoAnswer);
                      if (!self->writes_.empty()) self->write_more();
                    });
}

void RelayAllocation::read_next() {
  // The header is read first to learn the full size; the body is then read into the same buffer
  // after it.
  auto buffer = std::make_shared<Bytes>(kHeaderSize);
  asio::async_read(
      control_, asio::buffer(*buffer),
      [self = shared_from_this(), gen = generation_, buffer](const asio::error_code& e, std::size_t) {
        if (gen != self->generation_) return;
        if (e) return self->fail(RelayFailure::NoAnswer);
        auto size = message_size(*buffer);
        // A size of zero, or none at all, is garbage.
        if (!size || *size == 0) return self->fail(RelayFailure::Garbage);
        buffer->resize(*size);
        auto got = [self, gen, buffer] {
          auto m = parse(*buffer);
          if (!m) return self->fail(RelayFailure::Garbage);
          self->on_message(*m);
          // The next read starts only if handling this message did not fail the allocation.
          if (gen == self->generation_) self->read_next();
        };
        if (*size == kHeaderSize) return got();
        asio::async_read(self->control_, asio::buffer(buffer->data() + kHeaderSize, *size - kHeaderSize),
                         [self, gen, got](const asio::error_code& e2, std::size_t) {
                           if (gen != self->generation_) return;
                           if (e2) return self->fail(RelayFailure::NoAnswer);
                           got();
                         });
      });
}

void RelayAllocation::on_message(const Message& m) {
  // Connection attempts are handled before answers, since they answer no request of ours.
  if (auto attempt = read_connection_attempt(m)) {
    if (stopped_) return;
    return bind(attempt->connection_id, [self = shared_from_this(), peer = attempt->peer](std::optional<tcp::socket> socket) {
      if (socket && self->incoming_) self->incoming_(std::move(*socket), peer);
    });
  }
  // Other indications are ignored.
  if (m.message_class != MessageClass::Success && m.message_class != MessageClass::Error) return;
  // A late answer to a request given up is nothing of ours any more.
  if (!request_out_ || m.transaction != request_id_) return;
  request_timer_.cancel();
  request_out_ = false;
  Request& front = requests_.front();
  Answer a = read_answer(m, front.method, request_key_);
  // A challenge or stale nonce updates realm (kept when the answer gives none), nonce and key, and
  // resends the same request up to twice; a third time becomes WrongCredentials.
  const bool again = a.kind == Answer::Kind::Challenge || a.kind == Answer::Kind::StaleNonce;
  if (again && front.resent < 2) {
    if (!a.realm.empty()) realm_ = a.realm;
    nonce_ = a.nonce;
    key_ = long_term_key(credentials_.user, realm_, credentials_.password);
    ++front.resent;
    return send_front();
  }
  if (again) {
    // Challenged over and over: the relay takes none of what it asks for.
    a.kind = Answer::Kind::Failure;
    a.failure = RelayFailure::WrongCredentials;
  }
  // The request leaves the list before its callback runs, so the callback may queue new requests,
  // and send_front() then starts the next.
  auto done = std::move(front);
  requests_.pop_front();
  done.done(&m, a);
  send_front();
}

// ---- connections through the relay ----

void RelayAllocation::connect_to(const tcp::endpoint& peer, Connected done) {
  // Refusals are posted, so done never runs inside the caller's own call.
  if (stopped_) return;
  if (status_.state != State::Ready) {
    asio::post(io_, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  // On success, the Connect's answer gives a connection id, and bind() opens a data connection for
  // it.
  auto connect = [self = shared_from_this(), peer, done]() {
    Request r{Method::Connect, [peer](MessageWriter& w) { w.add_address(attribute::kXorPeerAddress, peer); },
              [self, done](const Message* m, const Answer& a) {
                auto id = m && a.kind == Answer::Kind::Success ? read_connected(*m) : std::nullopt;
                if (!id) return done(std::nullopt);
                self->bind(*id, done);
              }};
    self->queue_request(std::move(r));
  };
  // An address already permitted goes straight to Connect; once kMaxPermissions addresses are
  // held, a new one is refused.
  if (std::find(permitted_.begin(), permitted_.end(), peer.address()) != permitted_.end()) return connect();
  if (permitted_.size() >= kMaxPermissions) {
    asio::post(io_, [done] { done(std::nullopt); });
    return;
  }
  // A peer on another address needs a permission of its own first.
  Request permission{Method::CreatePermission,
                     [peer](MessageWriter& w) { w.add_address(attribute::kXorPeerAddress, peer); },
                     [self = shared_from_this(), peer, done, connect](const Message* m, const Answer& a) {
                       // A failed permission costs only this connection. The duplicate check
                       // covers another connect_to having added the same address meanwhile.
                       if (!m || a.kind != Answer::Kind::Success) return done(std::nullopt);
                       if (std::find(self->permitted_.begin(), self->permitted_.end(), peer.address()) ==
                           self->permitted_.end())
                         self->permitted_.push_back(peer.address());
                       connect();
                     }};
  queue_request(std::move(permission));
}

void RelayAllocation::bind(std::uint32_t connection_id, Connected done) {
  // A ConnectionBind must be signed, so without a key there is nothing to bind with.
  if (binds_ >= net::kMaxRelayBinds || !key_) {
    asio::post(io_, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  ++binds_;
  auto b = std::make_shared<Bind>(io_);
  b->connection_id = connection_id;
  b->done = std::move(done);
  // One timer bounds connect, write and read together.
  b->timer.expires_after(times_.request_timeout);
  b->timer.async_wait([self = shared_from_this(), b](const asio::error_code& e) {
    if (!e) self->bind_done(b, false);
  });
  // server_ is the endpoint the control connection reached, so the data connection goes to the
  // same relay host.
  b->socket.async_connect(server_, [self = shared_from_this(), b](const asio::error_code& e) {
    if (b->finished) return;
    if (e) return self->bind_done(b, false);
    self->bind_write(b);
  });
}

void RelayAllocation::bind_write(const std::shared_ptr<Bind>& b) {
  // A fresh id and the current key for each write, resends included.
  b->id = new_transaction_id();
  b->key = key_;
  MessageWriter w(Method::ConnectionBind, MessageClass::Request, b->id);
  w.add_u32(attribute::kConnectionId, b->connection_id);
  w.add_text(attribute::kUsername, credentials_.user);
  w.add_text(attribute::kRealm, realm_);
  w.add_text(attribute::kNonce, nonce_);
  b->buffer = std::make_shared<Bytes>(w.finish(*key_));
  asio::async_write(b->socket, asio::buffer(*b->buffer),
                    [self = shared_from_this(), b, buffer = b->buffer](const asio::error_code& e, std::size_t) {
                      if (b->finished) return;
                      if (e) return self->bind_done(b, false);
                      self->bind_read(b);
                    });
}

// Reads exactly the answer: whatever follows it is the peer's.
void RelayAllocation::bind_read(const std::shared_ptr<Bind>& b) {
  b->buffer = std::make_shared<Bytes>(kHeaderSize);
  asio::async_read(
      b->socket, asio::buffer(*b->buffer),
      [self = shared_from_this(), b, buffer = b->buffer](const asio::error_code& e, std::size_t) {
        if (b->finished) return;
        // Only the header is read first and then exactly the body, so the peer's bytes that follow
        // stay in the socket.
        auto size = e ? std::nullopt : message_size(*buffer);
        if (!size || *size == 0) return self->bind_done(b, false);
        buffer->resize(*size);
        auto got = [self, b, buffer] {
          auto m = parse(*buffer);
          if (!m || m->transaction != b->id) return self->bind_done(b, false);
          Answer a = read_answer(*m, Method::ConnectionBind, b->key);
          // b->resent++ < 1 lets only the first stale nonce through. The new nonce, realm and key
          // are shared, so the control requests use them as well.
          if (a.kind == Answer::Kind::StaleNonce && b->resent++ < 1) {
            self->nonce_ = a.nonce;
            if (!a.realm.empty()) self->realm_ = a.realm;
            self->key_ = long_term_key(self->credentials_.user, self->realm_, self->credentials_.password);
            return self->bind_write(b);
          }
          self->bind_done(b, a.kind == Answer::Kind::Success);
        };
        if (*size == kHeaderSize) return got();
        asio::async_read(b->socket, asio::buffer(buffer->data() + kHeaderSize, *size - kHeaderSize),
                         [self, b, got](const asio::error_code& e2, std::size_t) {
                           if (b->finished) return;
                           if (e2) return self->bind_done(b, false);
                           got();
                         });
      });
}

void RelayAllocation::bind_done(const std::shared_ptr<Bind>& b, bool ok) {
  // Only the first outcome counts; it frees the bind slot, and a failed socket is closed.
  if (b->finished) return;
  b->finished = true;
  --binds_;
  b->timer.cancel();
  if (!ok) {
    asio::error_code ec;
    b->socket.close(ec);
  }
  // After stop, done is never called; a bound socket is simply dropped.
  if (stopped_) return;
  if (ok)
    b->done(std::move(b->socket));
  else
    b->done(std::nullopt);
}

// ---- the end ----

void RelayAllocation::stop(std::function<void()> done) {
  // A second stop only posts its own callback.
  if (stopped_) {
    if (done) asio::post(io_, std::move(done));
    return;
  }
  stopped_ = true;
  schedule_.stop();
  schedule_timer_.cancel();
  resolver_.cancel();
  requests_.clear();
  request_out_ = false;
  // The allocation is freed only when there is a live, authenticated one to free; otherwise
  // fail(), seeing stopped_, posts the stop callback and returns.
  const bool allocated = status_.state == State::Ready && control_.is_open() && key_;
  // status_ is set directly, not through set_status, so the listener hears nothing of the stop.
  status_ = {State::Stopped, RelayFailure::None, 0, std::nullopt};
  stop_done_ = std::move(done);
  if (!allocated) return fail(RelayFailure::None);
  // A refresh for no time at all gives the allocation back at once; the
  // relay would otherwise hold it until its lifetime ran out.
  Request free{Method::Refresh, [](MessageWriter& w) { w.add_u32(attribute::kLifetime, 0); },
               [self = shared_from_this()](const Message*, const Answer&) { self->fail(RelayFailure::None); }};
  // Whatever the answer, or none within free_wait, fail() ends the stop.
  queue_request(std::move(free));
}

// A one-shot check on its own io_context: it allocates, takes the first Ready or Failed status,
// stops, and returns once run() has no more work. Incoming connections are dropped.
RelayAllocation::Status try_relay(const RelaySetting& setting, const net::RelayTimes& times) {
  asio::io_context io;
  RelayAllocation::Status result;
  std::shared_ptr<RelayAllocation> allocation;
  allocation = RelayAllocation::make(
      io, setting, times, [](asio::ip::tcp::socket, const asio::ip::tcp::endpoint&) {},
      [&](const RelayAllocation::Status& s) {
        if (s.state != RelayAllocation::State::Ready && s.state != RelayAllocation::State::Failed) return;
        result = s;
        // The stop is posted, so it runs after set_status has returned, not inside the listener.
        asio::post(io, [&] { allocation->stop(); });
      });
  allocation->start();
  io.run();
  return result;
}

}  // namespace tarvik::relay
