// SPDX-License-Identifier: GPL-3.0-or-later
// Common to both roles: delivery to the application, the listening port,
// the keep-alive and the end of a session.
#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

void PeerSession::Impl::deliver(std::uint32_t from, std::vector<std::uint8_t> data) {
  std::function<void()> n;
  {
    std::lock_guard lock(inbox_mutex);
    inbox.emplace_back(from, std::move(data));
    n = notify;
  }
  if (n) n();
}

void PeerSession::Impl::deliver_system(std::uint32_t kind, std::uint32_t id) {
  if (have_player) deliver(DPID_SYSMSG, system_message(kind, id));
}

void PeerSession::Impl::set_role(Role r) {
  role = r;
  hosting.store(r == Role::Host);
  can_send.store(have_player && (r == Role::Host || r == Role::Member || r == Role::Returning || r == Role::Migrating));
  publish_instance();
}

void PeerSession::Impl::publish_instance() {
  const bool open = role == Role::Host || role == Role::Member || role == Role::Returning || role == Role::Migrating;
  std::lock_guard lock(open_instance_mutex);
  open_instance = open ? desc.instance : Guid{};
}

void PeerSession::Impl::shutdown() {
  ++generation;
  asio::error_code ec;
  keepalive_timer.cancel();
  handshake_timer.cancel();
  grace_timer.cancel();
  busy_timer.cancel();
  if (acceptor) acceptor->close(ec);
  acceptor.reset();
  responder.reset();
  for (auto& [_, peer] : peers) peer.conn->close();
  peers.clear();
  if (host_conn) host_conn->close();
  host_conn.reset();
  if (attempt_socket) attempt_socket->close(ec);
  attempt_socket.reset();
  stop_relay();
  host_through_relay = false;
  if (relay_origin == RelayOrigin::Host) {  // the host's relay was for its session alone
    relay_setting.reset();
    relay_origin = RelayOrigin::Own;
  }
  roster.clear();
  recent.clear();
  recent_bytes = 0;
  last_seq.clear();
  release_own(outbox.size());
  outbox.clear();
  lounge_key.reset();
  wipe(password);
  guesses.clear();
  keys_refused_through_relay.clear();
  cut_off.clear();
  expected_back = 0;
  have_player = false;
  own_id = 0;
  host_id = 0;
  listen_port.store(0);
  fail_pending(DPERR_CONNECTIONLOST);
  set_role(Role::Idle);
  std::lock_guard lock(inbox_mutex);
  inbox.clear();
  notify = nullptr;
}

void PeerSession::Impl::fail_pending(std::int32_t code) {
  if (pending_open) pending_open->set_value(code);
  pending_open.reset();
  if (pending_create) pending_create->set_value(code);
  pending_create.reset();
}

bool PeerSession::Impl::open_acceptor(std::uint16_t port) {
  for (bool v6 : {true, false}) {
    auto a = std::make_unique<tcp::acceptor>(io);
    asio::error_code ec;
    a->open(v6 ? tcp::v6() : tcp::v4(), ec);
    if (ec) continue;
    a->set_option(asio::socket_base::reuse_address(true), ec);
    if (v6) a->set_option(asio::ip::v6_only(false), ec);
    a->bind({v6 ? asio::ip::address(asio::ip::address_v6::any()) : asio::ip::address(asio::ip::address_v4::any()),
             port},
            ec);
    if (ec) continue;
    a->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    listen_port.store(a->local_endpoint(ec).port());
    acceptor = std::move(a);
    accept_next();
    return true;
  }
  return false;
}

void PeerSession::Impl::accept_next() {
  acceptor->async_accept([this, gen = generation](const asio::error_code& ec, tcp::socket socket) {
    if (gen != generation || !acceptor) return;
    if (!ec) take_connection(std::move(socket));
    accept_next();
  });
}

// Connections held open by the hundred must not keep a real newcomer out.
// One source holds at most a few connections waiting for their go-ahead:
// its oldest makes room for its newest. When all connections not through
// their handshake reach the cap, the source holding the most that wait
// gives up its oldest. A connection answered Go is never pushed out (the
// guesses keep those few per source, and its handshake ends within the
// keep-alive time), nor is a member coming back after a host change. One
// given up is told Busy: players behind one address that all come at once
// (a host change brings every member) greet again a moment later.
void PeerSession::Impl::take_connection(tcp::socket socket, std::optional<tcp::endpoint> relayed_peer) {
  asio::error_code ec;
  const tcp::endpoint remote = relayed_peer ? *relayed_peer : socket.remote_endpoint(ec);
  if (ec) return;
  const asio::ip::address source = relayed_peer ? relayed_source(remote) : source_group(remote.address());
  std::optional<asio::ip::address> relay;
  if (relayed_peer) {
    relay = source_group(socket.remote_endpoint(ec).address());
    if (ec) return;
  }
  // Per source, the connections waiting for their go-ahead.
  struct Waiting {
    std::size_t count = 0;
    Connection* oldest = nullptr;
    Clock::time_point oldest_since = Clock::time_point::max();
  };
  std::map<asio::ip::address, Waiting> waiting;
  std::size_t unfinished = 0;
  for (const auto& [key, p] : peers) {
    if (p.stage != Stage::Handshake && p.stage != Stage::Held) continue;
    ++unfinished;
    if (p.stage != Stage::Handshake || p.go_ahead) continue;
    Waiting& w = waiting[p.source];
    ++w.count;
    if (p.since < w.oldest_since) {
      w.oldest = key;
      w.oldest_since = p.since;
    }
  }
  const Waiting* give_up = nullptr;
  if (auto own = waiting.find(source); own != waiting.end() && own->second.count >= kMaxWaitingPerSource) {
    give_up = &own->second;
  } else if (unfinished >= kMaxPendingConnections) {
    for (const auto& [_, w] : waiting)
      if (!give_up || w.count > give_up->count || (w.count == give_up->count && w.oldest_since < give_up->oldest_since))
        give_up = &w;
  }
  if (give_up) {
    refuse_in_clear(give_up->oldest, greeting_reply(wire::GreetingStatus::Busy));
    --unfinished;
  }
  if (unfinished < kMaxPendingConnections) return add_peer(std::move(socket), source, unmapped(remote.address()), relay);
  // Every one of them answered Go or held: no room even to read this one's
  // greeting, but it is told Busy all the same, so that a member coming back
  // after a host change greets again rather than take this for nobody there.
  auto turned_away = std::make_shared<tcp::socket>(std::move(socket));
  auto reply = std::make_shared<wire::Bytes>(greeting_reply(wire::GreetingStatus::Busy));
  asio::async_write(*turned_away, asio::buffer(*reply), [turned_away, reply](const asio::error_code&, std::size_t) {
    asio::error_code ignored;
    turned_away->close(ignored);
  });
}

wire::Bytes PeerSession::Impl::greeting_reply(wire::GreetingStatus status) const {
  wire::GreetingReply reply;
  reply.status = status;
  reply.instance = desc.instance;
  reply.flags = (desc.flags & DPSESSION_PASSWORDREQUIRED) ? wire::kGreetingPasswordRequired : 0;
  return wire::encode(reply);
}

void PeerSession::Impl::add_peer(tcp::socket socket, const asio::ip::address& source,
                                 const asio::ip::address& address, std::optional<asio::ip::address> relay) {
  auto conn = std::make_shared<Connection>(std::move(socket), tls.host(), record_coder, &writes);
  Connection* key = conn.get();
  Peer& peer = peers[key];
  peer.conn = conn;
  peer.source = source;
  peer.address = address;
  peer.relay = relay;
  conn->read_plain([this, key, gen = generation](std::optional<Connection::PlainFrame> f) {
    if (gen == generation) on_greeting(key, std::move(f));
  });
}

void PeerSession::Impl::on_greeting(Connection* key, std::optional<Connection::PlainFrame> f) {
  auto it = peers.find(key);
  if (it == peers.end() || role == Role::Closing || !lounge_key) return;
  Peer& peer = it->second;
  // An earlier version opens with its hello in the clear: it is told no in
  // words it understands.
  if (f && f->kind == wire::Kind::Hello) return refuse_in_clear(key, wire::encode_refuse(wire::RefuseReason::NotAccepted));
  auto greeting = f && f->kind == wire::Kind::Greeting ? wire::parse_greeting(f->body) : std::nullopt;
  if (!greeting) return drop_peer(key);  // not one of us
  if (greeting->mode == wire::HelloMode::Search) {
    // A searcher that no UDP answer reaches (this host is behind a relay)
    // gets what the UDP search tells anyone, and the connection ends.
    auto answer = role == Role::Host && greeting->version == wire::kProtocolVersion ? search_answer() : std::nullopt;
    if (!answer) return drop_peer(key);
    return refuse_in_clear(key, wire::encode_search_answer(*answer));
  }
  auto status = wire::GreetingStatus::Go;
  if (greeting->version != wire::kProtocolVersion) {
    status = wire::GreetingStatus::WrongVersion;
  } else if (greeting->application != desc.application ||
             (greeting->instance != Guid{} && greeting->instance != desc.instance)) {
    status = wire::GreetingStatus::WrongSession;
  } else if (role != Role::Host && greeting->mode != wire::HelloMode::Rejoin) {
    // A member takes only members coming back after a host change.
    status = wire::GreetingStatus::NotHost;
  } else if (peer.relay && keys_refused_through_relay.reached(*peer.relay, Clock::now())) {
    // Counted by the keys refused, not by handshakes under way: members
    // coming back through the relay at once after a host change never
    // offer a wrong key.
    status = wire::GreetingStatus::TooManyTries;
  } else if (auto guess = guesses.take(peer.source, Clock::now())) {
    // Counted from now, so that guesses side by side count like guesses in
    // a row; given back once the handshake proves the key or tests none.
    // A rejoin counts too: anyone may say it is one, and its key is checked
    // like a join's before its token is seen.
    peer.guess = *guess;
    peer.go_ahead = true;
  } else if (guesses.pending(peer.source) > 0) {
    // The source's other handshakes may yet prove the key and give their
    // guesses back: honest players behind one address, come all at once.
    status = wire::GreetingStatus::Busy;
  } else {
    status = wire::GreetingStatus::TooManyTries;
  }
  if (status != wire::GreetingStatus::Go) return refuse_in_clear(key, greeting_reply(status));
  peer.conn->write_plain(greeting_reply(status), [this, key, gen = generation](bool ok) {
    if (gen != generation) return;
    auto p = peers.find(key);
    if (p == peers.end()) return;
    if (!ok) return drop_peer(key);
    p->second.conn->handshake(true, lounge_key, [this, key, gen](const asio::error_code& ec) {
      if (gen == generation) on_host_side_handshake(key, ec);
    });
  });
}

void PeerSession::Impl::refuse_in_clear(Connection* key, wire::Bytes frame) {
  auto it = peers.find(key);
  if (it == peers.end()) return;
  auto conn = it->second.conn;
  peers.erase(it);
  conn->write_plain(std::move(frame), [conn](bool) { conn->close(); });
}

void PeerSession::Impl::on_host_side_handshake(Connection* key, const asio::error_code& ec) {
  auto it = peers.find(key);
  if (it == peers.end()) return;
  Peer& peer = it->second;
  auto conn = peer.conn;
  // A key offered and refused was a guess: it stays counted. Any other
  // failure tested no key (drop_peer gives its guess back): a link that
  // broke, a member that gave up half-way under load, no TLS at all; nor
  // does a proved key count.
  if (ec) {
    if (peer.guess && key_refused(ec)) {
      guesses.confirm(peer.source, *peer.guess);
      peer.guess.reset();
      if (peer.relay) keys_refused_through_relay.take(*peer.relay, Clock::now());
    }
    return drop_peer(key);
  }
  if (peer.guess) guesses.give_back(peer.source, *peer.guess);
  peer.guess.reset();
  conn->set_read_gate([this] {
    if (!relay_backed_up()) return true;
    ++reads_held;
    reads_held_at = Clock::now();
    return false;
  });
  conn->start([this, key](const wire::Frame& f) { on_peer_frame(key, f); },
              [this, key, gen = generation] {
                if (gen == generation) on_peer_closed(key);
              });
}

void PeerSession::Impl::note_ids(std::uint32_t id, std::uint32_t order) {
  max_id_seen = std::max(max_id_seen, id);
  max_order_seen = std::max(max_order_seen, order);
}

void PeerSession::Impl::start_keepalive() {
  last_tick = stall_clock_now();
  others_at_last_tick = roster.size() > 1;
  keepalive_timer.expires_after(settings.heartbeat_interval);
  keepalive_timer.async_wait([this, gen = generation](const asio::error_code& ec) {
    if (ec || gen != generation) return;
    keepalive_tick();
    if (role != Role::Lost && role != Role::Closing) start_keepalive();
  });
}

bool PeerSession::Impl::woke_from_stall() const {
  // Others now or at the last tick: on waking, their leaving may be handled first.
  if (!have_player || (!others_at_last_tick && roster.size() <= 1)) return false;
  if (role != Role::Host && role != Role::Member && role != Role::Returning && role != Role::Migrating) return false;
  return stall_clock_now() - last_tick > settings.keepalive_timeout;
}

void PeerSession::Impl::keepalive_tick() {
  if (woke_from_stall()) return lose_session("woke after a stop");
  auto now = Clock::now();
  std::vector<Connection*> dead;
  std::vector<std::uint32_t> behind;
  for (auto& [key, peer] : peers) {
    switch (peer.stage) {
      case Stage::Handshake:
      case Stage::Resuming:
        if (now - peer.since > settings.keepalive_timeout) dead.push_back(key);
        break;
      case Stage::Held:
        if (now - peer.since > settings.migration_connect_timeout) dead.push_back(key);
        break;
      case Stage::Seated:
        // A seat is for a player: one that is not created in time is given back.
        if (now - peer.since > settings.join_timeout) {
          dead.push_back(key);
          break;
        }
        [[fallthrough]];
      default: {
        auto p = peer.stage == Stage::Player ? roster.find(peer.id) : roster.end();
        if (now - peer.conn->last_received() > settings.keepalive_timeout ||
            peer.conn->write_stalled(now, settings.keepalive_timeout)) {
          // If it wakes up, it learns it is out rather than taking this for a lost host.
          peer.conn->send(wire::encode_kick(wire::RefuseReason::NotAccepted));
          dead.push_back(key);
        } else if (p != roster.end() && too_far_behind(p->second, now)) {
          behind.push_back(peer.id);
        } else {
          // A player's heartbeat says how much of its traffic came, which it
          // then no longer keeps for a resume.
          peer.conn->send(share(wire::encode_heartbeat(p != roster.end() ? p->second.received_count : 0)));
        }
      }
    }
  }
  for (Connection* key : dead) drop_peer(key);
  for (std::uint32_t id : behind) cut_off_behind(id);
  // A member cut off comes back, if at all, within the time a link is taken up.
  std::erase_if(cut_off, [&](const auto& c) { return now - c.second.at > resume_keep(); });
  // Members whose link broke and did not come back in time have left.
  std::vector<std::uint32_t> gone;
  for (const auto& [id, p] : roster)
    if (p.away && now - p.last_heard > settings.keepalive_timeout) gone.push_back(id);
  for (auto id : gone) remove_player(id);
  // The host may hold this client's messages back for a while (see
  // relay_backed_up); it is alive as long as its heartbeats come.
  if (host_conn && host_ready) {
    if (now - host_conn->last_received() > settings.keepalive_timeout) {
      host_conn->close();
      on_host_lost();
    } else {
      host_conn->send(share(wire::encode_heartbeat(host_received)));
    }
  }
}

void PeerSession::Impl::take_own(const SharedFrame& frame, std::uint32_t seq) {
  if (have_player) {
    // A copy is kept while a host that dies could still take the message
    // down with it (a silent host is noticed within the keep-alive time);
    // a copy, so that it does not count as unsent.
    last_own_seq = seq;
    const auto now = Clock::now();
    const auto keep = 2 * settings.keepalive_timeout + settings.heartbeat_interval;
    while (!recent.empty() && (now - recent.front().at > keep || recent_bytes + frame->size() > kMaxResentBytes)) {
      recent_bytes -= recent.front().frame->size();
      recent.pop_front();
    }
    recent.push_back({seq, now, share(*frame)});
    recent_bytes += frame->size();
  }
  if (have_player && (role == Role::Migrating || role == Role::Returning)) {
    if (outbox.empty()) outbox_first_seq = seq;
    outbox.push_back(frame);  // released when it goes out
    return;
  }
  if (have_player && role == Role::Host) {
    ++relayed;
    send_to_players(frame, own_id, {own_id, seq});
  } else if (have_player && role == Role::Member && host_conn) {
    send_to_host(frame);
  }
  // Otherwise the session is lost or closing, which the application is told.
  release_own(1);
}

void PeerSession::Impl::release_own(std::size_t n) { own_waiting.fetch_sub(n); }

bool PeerSession::Impl::first_time(std::uint32_t sender, std::uint32_t seq) {
  std::uint32_t& last = last_seq[sender];
  if (seq <= last) return false;
  last = seq;
  return true;
}

std::vector<PeerSession::Impl::SentFrame> PeerSession::Impl::recent_not_in_outbox() const {
  std::vector<SentFrame> out;
  const auto since = Clock::now() - (2 * settings.keepalive_timeout + settings.heartbeat_interval);
  for (const auto& s : recent)
    if (s.at >= since && (outbox.empty() || s.seq < outbox_first_seq)) out.push_back(s);
  return out;
}

std::vector<wire::HadEntry> PeerSession::Impl::had_list() const {
  std::vector<wire::HadEntry> out;
  for (const auto& [id, seq] : last_seq)
    if (roster.count(id) && id != own_id && out.size() < kMaxPlayers) out.push_back({id, seq});
  return out;
}

void PeerSession::Impl::begin_close(std::chrono::milliseconds limit) {
  ++attempt_seq;
  handshake_timer.cancel();
  grace_timer.cancel();
  busy_timer.cancel();
  keepalive_timer.cancel();
  asio::error_code ec;
  if (acceptor) acceptor->close(ec);
  acceptor.reset();
  responder.reset();
  if (attempt_socket) attempt_socket->close(ec);
  attempt_socket.reset();
  release_own(outbox.size());  // no host to take them: the session ends anyway
  outbox.clear();
  stop_relay();  // the relay has the flush's time to take the allocation back
  // A member says goodbye: the host lets it go at once instead of awaiting it back.
  if (host_conn && host_ready && role == Role::Member)
    host_conn->send(share(wire::encode_frame(wire::Kind::Goodbye)));
  set_role(Role::Closing);
  if (host_conn) host_conn->close_after_flush(limit);
  for (auto& [_, peer] : peers) peer.conn->close_after_flush(limit);
}

bool PeerSession::Impl::flushed() const {
  if (host_conn && host_conn->is_open()) return false;
  return std::none_of(peers.begin(), peers.end(), [](const auto& p) { return p.second.conn->is_open(); });
}

}  // namespace tarvik::net
