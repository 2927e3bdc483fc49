// SPDX-License-Identifier: GPL-3.0-or-later
// The member's side: the join, the link to the host and what the host says.
#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

void PeerSession::Impl::start_join(const SessionDesc& d, std::string_view pass) {
  auto target = parse_host_port(d.host_address, settings.port);
  if (!target) {
    pending_open->set_value(DPERR_INVALIDPARAMS);
    pending_open.reset();
    return;
  }
  desc = d;
  own_log.clear();
  host_received = 0;
  // The key is made once the host has named its session (the salt).
  password.assign(pass.begin(), pass.end());
  // Kept for the day this client hosts the session: it must take newcomers.
  if (desc.max_players == 0 || desc.max_players > kMaxPlayers) desc.max_players = kMaxPlayers;
  set_role(Role::Member);
  host_ready = false;
  if (!open_acceptor(0)) return finish_open(DPERR_GENERIC);
  busy_retries = 0;
  busy_deadline = Clock::now() + settings.join_timeout;
  // Made at once: a host behind a relay is reached through it, and a
  // relayed address of this client's own lets a new host be reached one day.
  start_relay();
  arm_handshake_timer(settings.join_timeout, [this] { finish_open(DPERR_CONNECTIONLOST); });
  auto resolver = std::make_shared<tcp::resolver>(io);
  resolver->async_resolve(target->host, std::to_string(target->port),
                          [this, resolver, gen = generation](const asio::error_code& ec, tcp::resolver::results_type r) {
                            if (gen != generation || !pending_open) return;
                            if (ec || r.empty()) return finish_open(DPERR_CONNECTIONLOST);
                            join_endpoints.assign(r.begin(), r.end());
                            // An address on the relay takes nothing but what comes through it.
                            const bool on_relay = session_relay && session_relay->on_relay(unmapped(r.begin()->endpoint().address()));
                            // With a relay at hand the direct way gets a short time: a
                            // connect whose SYN is dropped unanswered would hold the
                            // join to its end, leaving the relay no time.
                            if (session_relay && !on_relay)
                              arm_handshake_timer(settings.direct_join_timeout, [this] { attempt_failed(); });
                            connect_to_host(join_endpoints, 0, on_relay);
                          });
}

void PeerSession::Impl::connect_to_host(std::vector<tcp::endpoint> endpoints, std::uint32_t candidate,
                                        bool through_relay) {
  host_through_relay = through_relay;
  if (through_relay) {
    auto done = [this, gen = generation, seq = attempt_seq, ep = endpoints.front(), candidate](
                    std::optional<tcp::socket> s) {
      if (gen != generation || seq != attempt_seq) return;
      if (!s) return attempt_failed();
      greet_host(std::move(*s), ep, candidate);
    };
    if (session_relay)
      session_relay->connect(endpoints.front(), std::move(done));
    else
      asio::post(io, [done] { done(std::nullopt); });
    return;
  }
  // The connect works on the socket until its handler has run, also when the
  // attempt is given up (a close, a lost session) and the socket closed
  // meanwhile: the handler keeps it alive.
  attempt_socket = std::make_shared<tcp::socket>(io);
  asio::async_connect(*attempt_socket, endpoints,
                      [this, socket = attempt_socket, gen = generation, seq = attempt_seq, candidate](
                          const asio::error_code& ec, const tcp::endpoint& ep) {
                        if (gen != generation || seq != attempt_seq || attempt_socket != socket) return;
                        if (ec) {
                          // Nobody listens where the host was: it is gone.
                          if (role == Role::Returning) return return_failed(ec == asio::error::connection_refused);
                          return attempt_failed();
                        }
                        tcp::socket connected = std::move(*attempt_socket);
                        attempt_socket.reset();
                        // A join that got through directly has the rest of its time
                        // (busy_deadline: when the join gives up).
                        if (pending_open && role == Role::Member) {
                          const auto left = std::max(busy_deadline - Clock::now(), Clock::duration::zero());
                          arm_handshake_timer(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                              [this] { finish_open(DPERR_CONNECTIONLOST); });
                        }
                        greet_host(std::move(connected), ep, candidate);
                      });
}

void PeerSession::Impl::greet_host(tcp::socket socket, const tcp::endpoint& ep, std::uint32_t candidate) {
  const auto gen = generation;
  const auto seq = attempt_seq;
  host_endpoint = ep;
  host_endpoint_address = unmapped(ep.address());
  auto conn = std::make_shared<Connection>(std::move(socket), tls.connector(), record_coder, &writes);
  host_conn = conn;
  host_ready = false;
  Connection* key = conn.get();
  wire::Greeting greeting;
  greeting.application = desc.application;
  greeting.instance = desc.instance;
  // A member coming back says so: only then does a member's listener go on to TLS.
  if (role == Role::Migrating || role == Role::Returning) greeting.mode = wire::HelloMode::Rejoin;
  conn->write_plain(wire::encode(greeting), [this, key, gen, seq, candidate](bool ok) {
    if (gen != generation || seq != attempt_seq || host_conn.get() != key) return;
    if (!ok) return attempt_failed();
    host_conn->read_plain([this, key, gen, seq, candidate](std::optional<Connection::PlainFrame> f) {
      if (gen != generation || seq != attempt_seq || host_conn.get() != key) return;
      on_greeting_reply(key, std::move(f), candidate);
    });
  });
}

void PeerSession::Impl::on_greeting_reply(Connection* key, std::optional<Connection::PlainFrame> f,
                                          std::uint32_t candidate) {
  const bool joining = role != Role::Migrating && role != Role::Returning;
  auto reply = f && f->kind == wire::Kind::GreetingReply ? wire::parse_greeting_reply(f->body) : std::nullopt;
  if (!reply) {
    // A frame of ours, but no answer to the greeting: an earlier version.
    if (joining && f) return join_refused(DPERR_BADVERSION);
    return attempt_failed();
  }
  if (reply->status == wire::GreetingStatus::Busy && role != Role::Returning) return retry_when_busy();
  // A candidate out of guesses for this client's address is there all the
  // same, and will host or follow the one who does: going on to the next
  // candidate would make a second host.
  if (reply->status == wire::GreetingStatus::TooManyTries && role == Role::Migrating) return lose_session("the new host counts too many refused keys from this address");
  if (reply->status != wire::GreetingStatus::Go) {
    if (!joining) return attempt_failed();
    switch (reply->status) {
      case wire::GreetingStatus::WrongVersion: return join_refused(DPERR_BADVERSION);
      case wire::GreetingStatus::TooManyTries: return join_refused(DPERR_TOOMANYTRIES);
      default: return join_refused(DPERR_NOSESSIONS);
    }
  }
  if (desc.instance != Guid{} && reply->instance != desc.instance) return attempt_failed();
  desc.instance = reply->instance;
  publish_instance();
  const bool needs_password = (reply->flags & wire::kGreetingPasswordRequired) != 0;
  if (!lounge_key || lounge_key->instance() != desc.instance) {
    // A member has its session's key from its join; a newcomer makes it now.
    if (!joining) return attempt_failed();
    if (needs_password && password.empty()) return join_refused(DPERR_WRONGPASSWORD);
    lounge_key = LoungeKey::derive(password, desc.instance, settings.key_cost_log2);
    wipe(password);
    if (!lounge_key) return join_refused(DPERR_GENERIC);
  }
  // Kept for the day this client hosts the session: searches show it.
  if (needs_password)
    desc.flags |= DPSESSION_PASSWORDREQUIRED;
  else
    desc.flags &= ~DPSESSION_PASSWORDREQUIRED;
  host_conn->handshake(false, lounge_key,
                       [this, key, gen = generation, seq = attempt_seq, candidate](const asio::error_code& ec) {
                         if (gen != generation || seq != attempt_seq || host_conn.get() != key) return;
                         on_connector_handshake(key, ec, candidate);
                       });
}

void PeerSession::Impl::on_connector_handshake(Connection* key, const asio::error_code& ec, std::uint32_t candidate) {
  if (ec) {
    if (role == Role::Migrating || role == Role::Returning) return attempt_failed();
    switch (classify_handshake_error(ec)) {
      case HandshakeFailure::WrongKey: return join_refused(DPERR_WRONGPASSWORD);
      case HandshakeFailure::NotTls: return join_refused(DPERR_BADVERSION);
      case HandshakeFailure::Other: return attempt_failed();
    }
  }
  host_conn->start([this, key](const wire::Frame& f) { on_host_frame(key, f); },
                   [this, key, gen = generation] {
                     if (gen == generation) on_host_closed(key);
                   });
  // A new host is told first what this client has had, so that it does not
  // send again what this client would only drop.
  if (role == Role::Migrating) host_conn->send(wire::encode_had(had_list()));
  wire::Hello hello;
  hello.application = desc.application;
  hello.instance = desc.instance;
  hello.listen_port = listen_port.load();
  if (role == Role::Migrating || role == Role::Returning) {
    hello.mode = wire::HelloMode::Rejoin;
    hello.id = own_id;
    hello.token = own_token;
    if (role == Role::Migrating) migrating_to = candidate;
  }
  host_conn->send(wire::encode(hello));
  // Back at the same host after a broken link: how much of its traffic came.
  if (role == Role::Returning) host_conn->send(wire::encode_resume(host_received));
}

void PeerSession::Impl::join_refused(std::int32_t code) {
  ++attempt_seq;
  if (host_conn) host_conn->close();
  host_conn.reset();
  finish_open(code);
}

void PeerSession::Impl::arm_handshake_timer(std::chrono::milliseconds after, std::function<void()> on_expiry) {
  handshake_timer.expires_after(after);
  handshake_timer.async_wait([this, gen = generation, seq = attempt_seq, on_expiry](const asio::error_code& ec) {
    if (!ec && gen == generation && seq == attempt_seq) on_expiry();
  });
}

void PeerSession::Impl::finish_open(std::int32_t code) {
  handshake_timer.cancel();
  if (!pending_open) return;
  auto promise = std::move(*pending_open);
  pending_open.reset();
  if (code != DP_OK) shutdown();
  promise.set_value(code);
}

// Joins and rejoins alike end here when the connection or the handshake fails.
void PeerSession::Impl::attempt_failed() {
  ++attempt_seq;
  if (host_conn) host_conn->close();
  host_conn.reset();
  asio::error_code ec;
  if (attempt_socket) attempt_socket->close(ec);
  attempt_socket.reset();
  if (role == Role::Migrating) {
    if (++endpoint_index < candidate_endpoints.size()) return try_endpoint();
    ++candidate_index;
    try_candidate();
  } else if (role == Role::Returning) {
    return_failed(false);
  } else if (!join_through_relay()) {
    finish_open(DPERR_CONNECTIONLOST);
  }
}

void PeerSession::Impl::retry_when_busy() {
  const bool migrating = role == Role::Migrating;
  ++attempt_seq;  // the attempt and its timer are over
  if (host_conn) host_conn->close();
  host_conn.reset();
  const auto now = Clock::now();
  const auto wait = std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(
      kBusyRetryShortest.count(), kBusyRetryLongest.count())(busy_jitter));
  if (busy_retries >= kMaxBusyRetries || now + wait >= busy_deadline) {
    // Still busy after all that time: a join fails as one that found nobody;
    // a member, whom the new host has given up on by now, is out.
    if (migrating) return lose_session("the new host stayed busy");
    return finish_open(DPERR_CONNECTIONLOST);
  }
  ++busy_retries;
  // A join's own time runs on through the wait.
  if (!migrating)
    arm_handshake_timer(std::chrono::duration_cast<std::chrono::milliseconds>(busy_deadline - now),
                        [this] { finish_open(DPERR_CONNECTIONLOST); });
  busy_timer.expires_after(wait);
  busy_timer.async_wait([this, gen = generation, seq = attempt_seq, migrating](const asio::error_code& ec) {
    if (ec || gen != generation || seq != attempt_seq) return;
    if (migrating) return try_endpoint();
    connect_to_host(join_endpoints, 0, host_through_relay);  // the same way as before
  });
}

void PeerSession::Impl::on_host_closed(Connection* key) {
  if (!host_conn || host_conn.get() != key || role == Role::Closing) return;
  if (woke_from_stall()) return lose_session("woke after a stop");
  if (role == Role::Returning) {
    // Closed before it took this client back: the host is going.
    host_conn.reset();
    return return_failed(true);
  }
  if (!host_ready) return attempt_failed();
  if (role == Role::Member && have_player) return start_return(key->last_received());
  on_host_lost();
}

void PeerSession::Impl::start_return(Clock::time_point last_heard) {
  host_conn.reset();
  host_ready = false;
  set_role(Role::Returning);
  return_deadline = last_heard + settings.keepalive_timeout;
  try_return();
}

void PeerSession::Impl::try_return() {
  ++attempt_seq;
  return_welcomed = false;
  arm_handshake_timer(settings.migration_connect_timeout, [this] { attempt_failed(); });
  connect_to_host({host_endpoint}, host_id, host_through_relay);
}

// A host that refuses the connection or closes it has gone: the members look
// for the next one at once. Otherwise the way there is down; it is tried
// again until the keep-alive time is out.
void PeerSession::Impl::return_failed(bool host_gone) {
  ++attempt_seq;
  if (host_conn) host_conn->close();
  host_conn.reset();
  asio::error_code ec;
  if (attempt_socket) attempt_socket->close(ec);
  attempt_socket.reset();
  if (host_gone || Clock::now() >= return_deadline) return on_host_lost();
  arm_handshake_timer(settings.heartbeat_interval, [this] { try_return(); });
}

void PeerSession::Impl::finish_return(std::uint32_t host_has) {
  ++attempt_seq;
  handshake_timer.cancel();
  host_ready = true;
  set_role(Role::Member);
  // What the host has not had of this client's frames goes again, then what
  // was sent meanwhile.
  std::vector<SharedFrame> again;
  if (!own_log.since(host_has, again)) {
    host_conn->close();
    host_conn.reset();
    return lose_session("the host no longer has what this client sent");
  }
  for (auto& frame : again) host_conn->send(frame);
  for (auto& frame : outbox) send_to_host(frame);
  release_own(outbox.size());
  outbox.clear();
  share_reach();  // a list set while away was not sent
}

void PeerSession::Impl::send_to_host(const SharedFrame& frame) {
  // Only this client's own frames, few: kept by number and bytes alone, as a
  // host may leave them unread for a while (see relay_backed_up).
  own_log.add(log_copy(frame), Clock::now(), Clock::duration::max());
  host_conn->send(frame);
}

void PeerSession::Impl::on_host_frame(Connection* key, const wire::Frame& f) {
  if (!host_conn || host_conn.get() != key || role == Role::Closing) return;
  if (!host_ready) return on_handshake_reply(f);
  if (wire::resumable(f.kind)) ++host_received;
  switch (f.kind) {
    case wire::Kind::PlayerCreated: {
      auto m = wire::parse_player_created(f.body);
      if (!m || have_player || !pending_create) return;
      own_id = m->id;
      own_token = m->token;
      Player self;
      self.id = m->id;
      self.order = m->order;
      self.port = listen_port.load();
      self.address = asio::ip::address();
      note_ids(m->id, m->order);
      roster[m->id] = std::move(self);
      have_player = true;
      set_role(role);
      handshake_timer.cancel();
      pending_create->set_value(DP_OK);
      pending_create.reset();
      share_reach();
      return;
    }
    case wire::Kind::Reach: {
      auto m = wire::parse_reach(f.body);
      if (!m || m->id == own_id) return;
      auto it = roster.find(m->id);
      if (it != roster.end()) it->second.reach = portmap::decode_list(m->text);
      return;
    }
    case wire::Kind::RosterEntry:
    case wire::Kind::PlayerJoined: {
      auto e = wire::parse_roster_entry(f.body);
      if (!e || e->id == own_id) return;
      Player p;
      p.id = e->id;
      p.order = e->order;
      p.port = e->port;
      p.verifier = e->verifier;
      if (e->family == 4) {
        asio::ip::address_v4::bytes_type b;
        std::copy_n(e->address.begin(), 4, b.begin());
        p.address = asio::ip::address_v4(b);
      } else if (e->family == 6) {
        asio::ip::address_v6 v6(e->address);
        // A link-local address means something only on its link: the one
        // the host saw it on, which is the link this client reached the
        // host over.
        if (v6.is_link_local() && host_endpoint_address.is_v6()) v6.scope_id(host_endpoint_address.to_v6().scope_id());
        p.address = v6;
      } else {
        p.address = host_endpoint_address;  // the host itself: where this client reached it
      }
      if (e->is_host) host_id = e->id;
      note_ids(e->id, e->order);
      // A newcomer starts where the host stands with each player; after a
      // host change a member keeps its own count, or it would skip what
      // senders send again.
      if (!resyncing && !last_seq.count(e->id)) last_seq[e->id] = e->last_seq;
      if (resyncing) resynced.push_back(e->id);
      if (roster.count(e->id)) return;
      roster[e->id] = std::move(p);
      // The first roster after a join is silent (the application enumerates);
      // a player first heard of after a host change did join.
      if (f.kind == wire::Kind::PlayerJoined || resyncing) deliver_system(DPSYS_CREATEPLAYERORGROUP, e->id);
      return;
    }
    case wire::Kind::RosterDone: {
      if (!resyncing) return;
      resyncing = false;
      std::vector<std::uint32_t> stale;
      for (const auto& [id, _] : roster)
        if (id != own_id && std::find(resynced.begin(), resynced.end(), id) == resynced.end()) stale.push_back(id);
      for (auto id : stale) {
        roster.erase(id);
        deliver_system(DPSYS_DESTROYPLAYERORGROUP, id);
      }
      resynced.clear();
      return;
    }
    case wire::Kind::PlayerLeft: {
      auto id = wire::parse_player_left(f.body);
      if (!id || *id == own_id || !roster.erase(*id)) return;
      deliver_system(DPSYS_DESTROYPLAYERORGROUP, *id);
      return;
    }
    case wire::Kind::Data: {
      auto data = wire::parse_data(f.body);
      if (data && have_player && data->from != own_id && data->from != 0 && first_time(data->from, data->seq))
        deliver(data->from, {data->payload.begin(), data->payload.end()});
      return;
    }
    case wire::Kind::NewToken:
      // Back at a new host: the token this client came back with stops working.
      if (auto token = wire::parse_new_token(f.body)) own_token = *token;
      return;
    case wire::Kind::Verifier: {
      // Another player got a new token: a rejoin to this client, should it
      // host one day, is checked against its new verifier.
      auto v = wire::parse_player_verifier(f.body);
      if (!v || v->id == own_id) return;
      if (auto it = roster.find(v->id); it != roster.end()) it->second.verifier = v->verifier;
      return;
    }
    case wire::Kind::Heartbeat:
      // What the host has had of this client's frames is never asked for again.
      if (auto n = wire::parse_heartbeat(f.body)) own_log.forget_through(*n);
      return;
    case wire::Kind::RelayAccess:
      // The host's relay: a member without one of its own keeps a relayed
      // address there too, for the day it hosts.
      if (auto access = wire::parse_relay_access(f.body); access && *access) take_relay_access(**access);
      return;
    case wire::Kind::SessionName: {
      // Kept for the day this client hosts the session: searches show it.
      auto name = wire::parse_session_name(f.body);
      if (name && !name->empty()) desc.name = *name;
      return;
    }
    case wire::Kind::Kick:
      host_conn->close();
      host_conn.reset();
      lose_session("put out by the host");
      return;
    default:
      return;
  }
}

void PeerSession::Impl::on_handshake_reply(const wire::Frame& f) {
  if (f.kind == wire::Kind::Welcome) {
    auto w = wire::parse_welcome(f.body);
    if (!w || (desc.instance != Guid{} && w->instance != desc.instance)) return attempt_failed();
    if (role == Role::Returning) {
      // The same host, which says next how much of this client's it has had.
      if (w->host_id != host_id) return return_failed(true);
      return_welcomed = true;
      return;
    }
    ++attempt_seq;  // the handshake timer is spent
    handshake_timer.cancel();
    host_ready = true;
    desc.instance = w->instance;
    publish_instance();
    if (role == Role::Migrating) return rejoined(w->host_id);
    host_id = w->host_id;
    start_keepalive();
    return finish_open(DP_OK);
  }
  if (f.kind == wire::Kind::Resume && role == Role::Returning && return_welcomed) {
    auto n = wire::parse_resume(f.body);
    if (!n) return return_failed(true);
    return finish_return(*n);
  }
  if (f.kind == wire::Kind::Refuse) {
    auto reason = wire::parse_refuse(f.body);
    if (role == Role::Returning) {
      // Taken for gone already: out, as after a long stop; or cut off for
      // falling behind, which the player is told.
      if (reason == wire::RefuseReason::NotAccepted || reason == wire::RefuseReason::TooSlow) {
        host_conn->close();
        host_conn.reset();
        return lose_session(reason == wire::RefuseReason::TooSlow ? "cut off for falling behind" : "the host took this client for gone",
                            reason == wire::RefuseReason::TooSlow ? LostReason::TooSlow : LostReason::Disconnected);
      }
      return return_failed(true);
    }
    if (role == Role::Migrating && reason == wire::RefuseReason::NotHost) return attempt_failed();
    if (role == Role::Migrating) {
      host_conn->close();
      host_conn.reset();
      return lose_session("the new host refused this client back");
    }
    std::int32_t code = reason == wire::RefuseReason::Full ? DPERR_SESSIONFULL : DPERR_NOSESSIONS;
    return finish_open(code);
  }
  attempt_failed();
}

// Out of the session for good: nothing of it stays open here, so nobody
// finds or reaches a session of this client's own any more.
void PeerSession::Impl::lose_session(const char* cause, LostReason why) {
  if (role == Role::Lost || role == Role::Closing) return;
  std::fprintf(stderr, "tarvik: session lost: %s\n", cause);
  lost_reason.store(why);
  fail_pending(DPERR_CONNECTIONLOST);
  release_own(outbox.size());
  outbox.clear();
  ++attempt_seq;
  handshake_timer.cancel();
  grace_timer.cancel();
  busy_timer.cancel();
  asio::error_code ec;
  if (acceptor) acceptor->close(ec);
  acceptor.reset();
  responder.reset();
  if (attempt_socket) attempt_socket->close(ec);
  attempt_socket.reset();
  stop_relay();
  for (auto& [_, peer] : peers) peer.conn->close();
  peers.clear();
  for (auto& [_, p] : roster) p.conn.reset();
  if (host_conn) host_conn->close();
  host_conn.reset();
  lounge_key.reset();  // nobody is reached with it any more
  deliver_system(DPSYS_SESSIONLOST, own_id);
  set_role(Role::Lost);
}

}  // namespace tarvik::net
