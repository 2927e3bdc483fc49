/*
 * Runs a game session over TCP in which one client hosts and relays every message, while members
 * connect only to the host. All session state lives in Impl and is touched on one asio I/O thread:
 * the public methods post work there through run() and wait, and the application thread reads only
 * the inbox under its mutex and a few atomics. A join goes resolve, connect, Hello, Welcome, then
 * CreatePlayer answered by the roster entries and PlayerCreated. A member that loses its host
 * tries the players in join order with a Rejoin hello that carries its token; the first that
 * accepts is the new host, and reaching its own id makes this client the host, which then waits a
 * grace period for the others. A generation counter bumped by every shutdown and an attempt
 * sequence bumped per connect or handshake make stale callbacks do nothing.
 */
#include "net/session/peer_session.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "net/session/connection.h"
#include "net/session/discovery.h"
#include "net/session/sha256.h"
#include "net/session/wire.h"

namespace tarvik::net {
namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// The one provider offered; initialize_connection accepts only a name equal to this one.
constexpr const char* kProviderName = "インターネット TCP/IP 接続";
// Example: with 0x1234 the largest id seen, a new host hands out 0x1235 + 0x1000 = 0x2235 next.
constexpr std::uint32_t kIdGap = 4096;  // ids a new host skips (see become_host)

// Each byte is one random_device draw cut to its low 8 bits; used for session instances and rejoin
// tokens.
template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
  std::random_device rd;
  std::array<std::uint8_t, N> out{};
  for (auto& b : out) b = static_cast<std::uint8_t>(rd());
  return out;
}

// Layout of the 12 bytes: kind little-endian in bytes 0 to 3, bytes 4 to 7 zero, id little-endian
// in 8 to 11; kind 3, id 0x101 gives 03 00 00 00 00 00 00 00 01 01 00 00.
std::vector<std::uint8_t> system_message(std::uint32_t kind, std::uint32_t id) {
  std::vector<std::uint8_t> m(12, 0);
  for (int i = 0; i < 4; ++i) {
    m[i] = static_cast<std::uint8_t>(kind >> (8 * i));
    m[8 + i] = static_cast<std::uint8_t>(id >> (8 * i));
  }
  return m;
}

// One immutable buffer that any number of connections queue without copying it.
SharedFrame share(wire::Bytes b) { return std::make_shared<const wire::Bytes>(std::move(b)); }

// A dual-stack socket reports an IPv4 peer as ::ffff:a.b.c.d; this turns it back into the plain
// IPv4 address.
asio::ip::address unmapped(asio::ip::address a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

}  // namespace

struct PeerSession::Impl {
  // Migrating: the host is gone and candidates are being tried; Lost: the session is over but
  // close() has not yet reset it to Idle.
  enum class Role { Idle, Host, Member, Migrating, Lost };

  // A player of the session as this client knows it.
  struct Player {
    std::uint32_t id = 0;
    // Join order; it decides which player is tried first as the next host.
    std::uint32_t order = 0;
    std::optional<asio::ip::address> address;  // none: the host this client is connected to
    std::uint16_t port = 0;
    // sha256 of the token only the member itself was given; a rejoin must present a token hashing
    // to this.
    Digest verifier{};
    // Host only: its connection, or, after a host change, the frames held
    // for it until it comes back.
    std::shared_ptr<Connection> conn;
    // Set by become_host for every other player until it rejoins or the grace timer removes it;
    // while set, frames for it go to held, up to kMaxHeldFrames.
    bool awaiting = false;
    std::vector<SharedFrame> held;
  };

  // A connection accepted on this client's listening port.
  enum class Stage { Handshake, Seated, Player, Held };
  // Keyed in peers by the raw Connection pointer; the shared_ptr here keeps that pointer valid
  // while the entry exists.
  struct Peer {
    std::shared_ptr<Connection> conn;
    Stage stage = Stage::Handshake;
    std::uint32_t id = 0;
    std::uint16_t listen_port = 0;
    // When the current stage began; keepalive_tick measures the stage timeouts from it.
    Clock::time_point since = Clock::now();
    wire::Hello hello;  // Held: the rejoin waiting for this client's own host change
  };

  // The work guard keeps io.run() from returning while no handler is queued; the thread, declared
  // last, starts only after every other member exists.
  explicit Impl(SessionSettings s)
      : settings(std::move(s)), work(asio::make_work_guard(io)), keepalive_timer(io), handshake_timer(io),
        grace_timer(io), thread([this] { io.run(); }) {}

  ~Impl() {
    // shutdown runs on the I/O thread first, so no handler is left with live timers or sockets
    // once io stops.
    run([this] {
      shutdown();
      return 0;
    });
    work.reset();
    io.stop();
    thread.join();
  }

  // Runs f on the I/O thread and waits for its result.
  template <class F>
  auto run(F f) -> decltype(f()) {
    // f and the promise are captured by reference, which holds because result.get() blocks until
    // the posted lambda has run; calling this from the I/O thread itself would wait forever.
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    asio::post(io, [&] { done.set_value(f()); });
    return result.get();
  }

  // ---- delivery to the application (any thread reads) ----

  void deliver(std::uint32_t from, std::vector<std::uint8_t> data) {
    // notify is copied under the lock and called after it is released, so the callback may call
    // receive, which takes the same mutex.
    std::function<void()> n;
    {
      std::lock_guard lock(inbox_mutex);
      inbox.emplace_back(from, std::move(data));
      n = notify;
    }
    if (n) n();
  }
  void deliver_system(std::uint32_t kind, std::uint32_t id) {
    // Without a player of its own this client has no application listener, so system messages are
    // dropped.
    if (have_player) deliver(DPID_SYSMSG, system_message(kind, id));
  }

  void set_role(Role r) {
    // The atomics mirror role for is_host and send; callers repeat set_role(role) after
    // have_player changes so can_send is recomputed.
    role = r;
    hosting.store(r == Role::Host);
    can_send.store(have_player && (r == Role::Host || r == Role::Member || r == Role::Migrating));
  }

  // ---- common ----

  void shutdown() {
    // Bumped first so every handler armed before this point sees a different generation and
    // returns.
    ++generation;
    asio::error_code ec;
    keepalive_timer.cancel();
    handshake_timer.cancel();
    grace_timer.cancel();
    if (acceptor) acceptor->close(ec);
    acceptor.reset();
    responder.reset();
    for (auto& [_, peer] : peers) peer.conn->close();
    peers.clear();
    if (host_conn) host_conn->close();
    host_conn.reset();
    if (attempt_socket) attempt_socket->close(ec);
    attempt_socket.reset();
    roster.clear();
    outbox.clear();
    have_player = false;
    own_id = 0;
    host_id = 0;
    listen_port.store(0);
    // Callers blocked on open or create_player get DPERR_CONNECTIONLOST rather than waiting
    // forever.
    fail_pending(DPERR_CONNECTIONLOST);
    set_role(Role::Idle);
    std::lock_guard lock(inbox_mutex);
    inbox.clear();
    notify = nullptr;
  }

  void fail_pending(std::int32_t code) {
    // Each promise is answered and then dropped, so it is never set twice.
    if (pending_open) pending_open->set_value(code);
    pending_open.reset();
    if (pending_create) pending_create->set_value(code);
    pending_create.reset();
  }

  bool open_acceptor(std::uint16_t port) {
    // IPv6 comes first with v6_only off so one socket takes both families; IPv4 alone is the
    // fallback. Port 0 lets the system choose, and the chosen port is read back into listen_port.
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

  void accept_next() {
    // After shutdown the acceptor is gone and the handler returns without re-arming; after an
    // accept error it re-arms and keeps listening.
    acceptor->async_accept([this, gen = generation](const asio::error_code& ec, tcp::socket socket) {
      if (gen != generation || !acceptor) return;
      if (!ec) {
        // Only connections still in Handshake or Held count; beyond kMaxPendingConnections the new
        // socket is destroyed here, which closes it.
        std::size_t handshaking = std::count_if(peers.begin(), peers.end(), [](const auto& p) {
          return p.second.stage == Stage::Handshake || p.second.stage == Stage::Held;
        });
        if (handshaking < kMaxPendingConnections) add_peer(std::move(socket));
      }
      accept_next();
    });
  }

  void add_peer(tcp::socket socket) {
    auto conn = std::make_shared<Connection>(std::move(socket), &writes);
    Connection* key = conn.get();
    peers[key].conn = conn;
    // The gate applies to every peer, so one slow member stops the host reading from all of them
    // until its queue drains below kRelayHighWater.
    conn->set_read_gate([this] { return !relay_backed_up(); });
    conn->start([this, key](const wire::Frame& f) { on_peer_frame(key, f); },
                [this, key, gen = generation] {
                  if (gen == generation) on_peer_closed(key);
                });
  }

  // A member that reads slower than the others send holds everybody's
  // messages back (down to the senders' send()), until it catches up or is
  // dropped as dead or as too far behind.
  bool relay_backed_up() const {
    // Only a host relays, so only a host applies this back-pressure.
    if (role != Role::Host) return false;
    for (const auto& [_, p] : roster)
      if (p.conn && p.conn->queued_bytes() > kRelayHighWater) return true;
    return false;
  }

  void start_keepalive() {
    // Each tick re-arms the timer, until a cancel or a new generation stops the chain.
    keepalive_timer.expires_after(settings.heartbeat_interval);
    keepalive_timer.async_wait([this, gen = generation](const asio::error_code& ec) {
      if (ec || gen != generation) return;
      keepalive_tick();
      start_keepalive();
    });
  }

  void keepalive_tick() {
    // Encoded once and shared by every connection on every tick.
    static const SharedFrame heartbeat = share(wire::encode_frame(wire::Kind::Heartbeat));
    auto now = Clock::now();
    // Drops are collected and done after the loop, because drop_peer erases from peers while it is
    // being walked.
    std::vector<Connection*> dead;
    for (auto& [key, peer] : peers) {
      switch (peer.stage) {
        case Stage::Handshake:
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
        default:
          if (now - peer.conn->last_received() > settings.keepalive_timeout ||
              peer.conn->write_stalled(now, settings.keepalive_timeout)) {
            // If it wakes up, it learns it is out rather than taking this for a lost host.
            peer.conn->send(wire::encode_kick(wire::RefuseReason::NotAccepted));
            dead.push_back(key);
          } else {
            peer.conn->send(heartbeat);
          }
      }
    }
    // Players among them are removed from the roster and announced as gone through drop_peer.
    for (Connection* key : dead) drop_peer(key);
    // The host may hold this client's messages back for a while (see
    // relay_backed_up); it is alive as long as its heartbeats come.
    if (host_conn && host_ready) {
      if (now - host_conn->last_received() > settings.keepalive_timeout) {
        host_conn->close();
        on_host_lost();
      } else {
        host_conn->send(heartbeat);
      }
    }
  }

  // ---- the host's side ----

  std::int32_t create(const SessionDesc& d) {
    if (role != Role::Idle) return DPERR_ALREADYOPEN;
    desc = d;
    // A fresh instance per create, so rejoins and searches can tell this session from any other.
    desc.instance = random_bytes<16>();
    // Zero or too large means kMaxPlayers.
    if (desc.max_players == 0 || desc.max_players > kMaxPlayers) desc.max_players = kMaxPlayers;
    if (!open_acceptor(settings.port)) return DPERR_GENERIC;
    // Ids start at a random point so that ids of different sessions rarely meet.
    next_id = 0x100 + (std::random_device{}() & 0xffff);
    next_order = 0;
    set_role(Role::Host);
    start_responder();
    start_keepalive();
    return DP_OK;
  }

  void start_responder() {
    // Called for each search request; a full session returns nothing and is not listed.
    responder = std::make_unique<SearchResponder>(io, settings.port, [this] {
      wire::SearchReply r;
      r.application = desc.application;
      r.instance = desc.instance;
      r.flags = desc.flags;
      r.max_players = desc.max_players;
      r.current_players = static_cast<std::uint32_t>(roster.size());
      r.tcp_port = listen_port.load();
      r.name = desc.name;
      if (seats_taken() >= desc.max_players) return std::optional<wire::SearchReply>();  // full: not offered
      return std::optional<wire::SearchReply>(r);
    });
  }

  std::uint32_t seats_taken() const {
    std::size_t seated = std::count_if(peers.begin(), peers.end(), [](const auto& p) { return p.second.stage == Stage::Seated; });
    // The host's own seat counts while it has no player yet. Example: max 4, host without player,
    // 2 in the roster, 1 seated gives 2 + 1 + 1 = 4, so the session is full.
    return static_cast<std::uint32_t>(roster.size() + seated + (have_player ? 0 : 1));
  }

  void drop_peer(Connection* key) {
    auto it = peers.find(key);
    if (it == peers.end()) return;
    // Copied before erase, which destroys the Peer holding the other reference.
    auto conn = it->second.conn;
    bool player = it->second.stage == Stage::Player;
    std::uint32_t id = it->second.id;
    peers.erase(it);
    if (player) remove_player(id);
    // close_after_flush lets a kick or refuse already queued reach the other side.
    conn->close_after_flush();
  }

  void on_peer_closed(Connection* key) { drop_peer(key); }

  void refuse(Connection* key, wire::RefuseReason reason) {
    auto it = peers.find(key);
    if (it == peers.end()) return;
    auto conn = it->second.conn;
    peers.erase(it);
    conn->send(wire::encode_refuse(reason));
    conn->close_after_flush();
  }

  void on_peer_frame(Connection* key, const wire::Frame& f) {
    auto it = peers.find(key);
    if (it == peers.end()) return;
    Peer& peer = it->second;
    if (peer.stage == Stage::Handshake) {
      // A first frame that is not a parsable Hello gets no refusal, only the dropped connection.
      auto hello = f.kind == wire::Kind::Hello ? wire::parse_hello(f.body) : std::nullopt;
      if (!hello) return drop_peer(key);  // not one of us
      // The application must match; a rejoin must name this very instance, and a join may name no
      // instance or this one.
      if (hello->application != desc.application || (hello->mode == wire::HelloMode::Rejoin && hello->instance != desc.instance) ||
          (hello->instance != Guid{} && hello->instance != desc.instance))
        return refuse(key, wire::RefuseReason::WrongSession);
      if (hello->mode == wire::HelloMode::Rejoin) {
        // Not hosting yet, this client keeps the rejoin in Held until become_host accepts it or
        // rejoined sends it on.
        if (role == Role::Host) return accept_rejoin(key, *hello);
        // A member that lost the host before this client did: it waits until
        // this client knows whether it is the new host.
        peer.stage = Stage::Held;
        peer.hello = *hello;
        peer.since = Clock::now();
        return;
      }
      // A new join reaching a member or a migrating client is refused with NotHost.
      if (role != Role::Host) return refuse(key, wire::RefuseReason::NotHost);
      if (seats_taken() >= desc.max_players) return refuse(key, wire::RefuseReason::Full);
      peer.stage = Stage::Seated;
      peer.since = Clock::now();
      peer.listen_port = hello->listen_port;
      // The Welcome carries the host's own player id, or 0 while the host has no player.
      peer.conn->send(wire::encode(wire::Welcome{desc.instance, have_player ? own_id : 0}));
      return;
    }
    switch (f.kind) {
      case wire::Kind::CreatePlayer:
        // A CreatePlayer from a peer that already has a player is ignored.
        if (peer.stage == Stage::Seated && role == Role::Host) create_member_player(peer);
        return;
      case wire::Kind::Data:
        if (peer.stage == Stage::Player) {
          // The sender is who the handshake says it is, whatever the frame claims.
          auto data = wire::parse_data(f.body);
          // peer.id, not the sender field inside the frame, is relayed as the sender.
          if (data) broadcast_data(peer.id, data->payload);
        }
        return;
      case wire::Kind::Heartbeat:
        return;
      default:
        // Only a host speaks these; a member that sends them breaks the protocol.
        return drop_peer(key);
    }
  }

  // Entries for this client's own player or one without an address carry no family; a member reads
  // those as the host and uses the address it reached the host at.
  wire::RosterEntry entry_of(const Player& p) const {
    wire::RosterEntry e;
    e.id = p.id;
    e.order = p.order;
    e.port = p.port;
    e.verifier = p.verifier;
    // True only for this client's own player, and only while it hosts.
    e.is_host = p.id == own_id && role == Role::Host;
    if (p.address && p.id != own_id) {
      if (p.address->is_v4()) {
        e.family = 4;
        auto b = p.address->to_v4().to_bytes();
        std::copy(b.begin(), b.end(), e.address.begin());
      } else {
        e.family = 6;
        auto b = p.address->to_v6().to_bytes();
        std::copy(b.begin(), b.end(), e.address.begin());
      }
    }
    return e;
  }

  void create_member_player(Peer& peer) {
    Player p;
    p.id = next_id++;
    p.order = next_order++;
    // The address as the host sees it plus the port the member listens on, so other members can
    // reach it if it becomes host.
    p.address = peer.conn->remote_address();
    p.port = peer.listen_port;
    // The member keeps the token; the roster and every entry sent to others hold only its hash.
    wire::Token token = random_bytes<16>();
    p.verifier = sha256(token);
    p.conn = peer.conn;
    // The existing roster goes first, so the member knows everyone before PlayerCreated answers
    // its request.
    for (const auto& [_, other] : roster) peer.conn->send(wire::encode(wire::Kind::RosterEntry, entry_of(other)));
    peer.conn->send(wire::encode(wire::PlayerCreated{p.id, p.order, token}));
    peer.stage = Stage::Player;
    peer.id = p.id;
    note_ids(p.id, p.order);
    // Sent before the new player enters the roster, and with it excluded, so it is not told of its
    // own join.
    send_to_players(share(wire::encode(wire::Kind::PlayerJoined, entry_of(p))), p.id);
    roster[p.id] = std::move(p);
    deliver_system(DPSYS_CREATEPLAYERORGROUP, peer.id);
  }

  // The host's own player has no address and uses the listening port; the following set_role
  // recomputes can_send now that have_player is set.
  std::int32_t create_host_player() {
    Player p;
    p.id = next_id++;
    p.order = next_order++;
    p.port = listen_port.load();
    own_id = p.id;
    have_player = true;
    note_ids(p.id, p.order);
    send_to_players(share(wire::encode(wire::Kind::PlayerJoined, entry_of(p))), p.id);
    roster[p.id] = std::move(p);
    set_role(role);
    return DP_OK;
  }

  // Every player but `except` and this client gets the frame, or has it held.
  void send_to_players(const SharedFrame& frame, std::uint32_t except) {
    // Overflowing players are removed after the loop, because remove_player erases from roster.
    std::vector<std::uint32_t> overflowing;
    for (auto& [id, p] : roster) {
      if (id == own_id || id == except) continue;
      if (p.conn) {
        p.conn->send(frame);
      } else if (p.awaiting) {
        if (p.held.size() >= kMaxHeldFrames)
          overflowing.push_back(id);
        else
          p.held.push_back(frame);
      }
    }
    for (auto id : overflowing) remove_player(id);
  }

  void broadcast_data(std::uint32_t from, std::span<const std::uint8_t> payload) {
    // Counts every message relayed, own and others', for stats().
    ++relayed;
    send_to_players(share(wire::encode_data(from, payload)), from);
    // The host's application gets other players' messages; its own are not echoed back.
    if (have_player && from != own_id) deliver(from, {payload.begin(), payload.end()});
  }

  void remove_player(std::uint32_t id) {
    auto it = roster.find(id);
    // This client's own player is never removed here.
    if (it == roster.end() || id == own_id) return;
    auto conn = it->second.conn;
    roster.erase(it);
    if (conn) {
      peers.erase(conn.get());
      conn->close_after_flush();
    }
    // 0 is never an id handed out by create or become_host, so nobody but this client is skipped.
    if (role == Role::Host) send_to_players(share(wire::encode_player_left(id)), 0);
    deliver_system(DPSYS_DESTROYPLAYERORGROUP, id);
  }

  void accept_rejoin(Connection* key, const wire::Hello& hello) {
    auto pit = peers.find(key);
    auto it = roster.find(hello.id);
    // Only a player still awaiting whose token hashes to the stored verifier is taken back; any
    // other is refused with NotAccepted, which ends that member's session.
    if (it == roster.end() || !it->second.awaiting || sha256(hello.token) != it->second.verifier)
      return refuse(key, wire::RefuseReason::NotAccepted);
    Player& p = it->second;
    Peer& peer = pit->second;
    peer.stage = Stage::Player;
    peer.id = p.id;
    p.conn = peer.conn;
    p.awaiting = false;
    // own_id in the Welcome tells the member who hosts now.
    p.conn->send(wire::encode(wire::Welcome{desc.instance, own_id}));
    // The roster as this host knows it: the member drops whoever is not in it
    // and learns of whoever it missed.
    for (const auto& [_, other] : roster) p.conn->send(wire::encode(wire::Kind::RosterEntry, entry_of(other)));
    // RosterDone ends the member's resync, when it drops whoever was not listed.
    p.conn->send(wire::encode_frame(wire::Kind::RosterDone));
    // Held frames follow the roster so the member sees them in their original order.
    for (auto& frame : p.held) p.conn->send(frame);
    p.held.clear();
  }

  void note_ids(std::uint32_t id, std::uint32_t order) {
    // The largest id and order seen are what become_host builds on to stay clear of every id
    // handed out.
    max_id_seen = std::max(max_id_seen, id);
    max_order_seen = std::max(max_order_seen, order);
  }

  // ---- the member's side ----

  void start_join(const SessionDesc& d) {
    // A host given without a port gets settings.port.
    auto target = parse_host_port(d.host_address, settings.port);
    if (!target) {
      // Answered straight away; the role is still Idle, so nothing needs undoing.
      pending_open->set_value(DPERR_INVALIDPARAMS);
      pending_open.reset();
      return;
    }
    desc = d;
    // Kept for the day this client hosts the session: it must take newcomers.
    if (desc.max_players == 0 || desc.max_players > kMaxPlayers) desc.max_players = kMaxPlayers;
    set_role(Role::Member);
    host_ready = false;
    // The member listens too, on a port of the system's choosing, sent in its Hello so others can
    // reach it after a host change.
    if (!open_acceptor(0)) return finish_open(DPERR_GENERIC);
    // One timeout covers resolving, connecting and the handshake.
    arm_handshake_timer(settings.join_timeout, [this] { finish_open(DPERR_CONNECTIONLOST); });
    auto resolver = std::make_shared<tcp::resolver>(io);
    // The resolver is held by its own handler until the result comes.
    resolver->async_resolve(target->host, std::to_string(target->port),
                            [this, resolver, gen = generation](const asio::error_code& ec, tcp::resolver::results_type r) {
                              // No pending open means the join already finished, for instance by
                              // the timeout.
                              if (gen != generation || !pending_open) return;
                              if (ec || r.empty()) return finish_open(DPERR_CONNECTIONLOST);
                              connect_to_host({r.begin(), r.end()}, 0);
                            });
  }

  void connect_to_host(std::vector<tcp::endpoint> endpoints, std::uint32_t candidate) {
    attempt_socket = std::make_unique<tcp::socket>(io);
    asio::async_connect(*attempt_socket, endpoints,
                        [this, gen = generation, seq = attempt_seq, candidate](const asio::error_code& ec, const tcp::endpoint& ep) {
                          if (gen != generation || seq != attempt_seq || !attempt_socket) return;
                          if (ec) return attempt_failed();
                          host_endpoint_address = unmapped(ep.address());
                          auto conn = std::make_shared<Connection>(std::move(*attempt_socket), &writes);
                          attempt_socket.reset();
                          host_conn = conn;
                          host_ready = false;
                          Connection* key = conn.get();
                          conn->start([this, key](const wire::Frame& f) { on_host_frame(key, f); },
                                      [this, key, gen2 = generation] {
                                        if (gen2 == generation) on_host_closed(key);
                                      });
                          wire::Hello hello;
                          hello.application = desc.application;
                          hello.instance = desc.instance;
                          hello.listen_port = listen_port.load();
                          // In a host change the Hello is a rejoin with id and token; migrating_to
                          // remembers the candidate in case the Welcome names no host.
                          if (role == Role::Migrating) {
                            hello.mode = wire::HelloMode::Rejoin;
                            hello.id = own_id;
                            hello.token = own_token;
                            migrating_to = candidate;
                          }
                          conn->send(wire::encode(hello));
                        });
  }

  // One timer serves joins, creates and host changes; re-arming it cancels the earlier wait, and
  // the callback fires only if attempt_seq is unchanged.
  void arm_handshake_timer(std::chrono::milliseconds after, std::function<void()> on_expiry) {
    handshake_timer.expires_after(after);
    handshake_timer.async_wait([this, gen = generation, seq = attempt_seq, on_expiry](const asio::error_code& ec) {
      if (!ec && gen == generation && seq == attempt_seq) on_expiry();
    });
  }

  void finish_open(std::int32_t code) {
    handshake_timer.cancel();
    if (!pending_open) return;
    // Moved out before shutdown, whose fail_pending would answer it with DPERR_CONNECTIONLOST;
    // this way the caller gets the real code.
    auto promise = std::move(*pending_open);
    pending_open.reset();
    if (code != DP_OK) shutdown();
    promise.set_value(code);
  }

  // Joins and rejoins alike end here when the connection or the handshake fails.
  void attempt_failed() {
    // Makes the pending connect handler and the handshake timer stale.
    ++attempt_seq;
    if (host_conn) host_conn->close();
    host_conn.reset();
    asio::error_code ec;
    if (attempt_socket) attempt_socket->close(ec);
    attempt_socket.reset();
    if (role == Role::Migrating) {
      ++candidate_index;
      try_candidate();
    } else {
      finish_open(DPERR_CONNECTIONLOST);
    }
  }

  void on_host_closed(Connection* key) {
    if (!host_conn || host_conn.get() != key) return;
    // A close before the Welcome is a failed attempt, not a lost host.
    if (!host_ready) return attempt_failed();
    on_host_lost();
  }

  void on_host_frame(Connection* key, const wire::Frame& f) {
    if (!host_conn || host_conn.get() != key) return;
    // Until the Welcome, every frame is read as the handshake's answer.
    if (!host_ready) return on_handshake_reply(f);
    switch (f.kind) {
      case wire::Kind::PlayerCreated: {
        auto m = wire::parse_player_created(f.body);
        // Ignored when this client already has a player or no create is waiting.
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
        // Stops the create timeout armed by create_player.
        handshake_timer.cancel();
        pending_create->set_value(DP_OK);
        pending_create.reset();
        return;
      }
      case wire::Kind::RosterEntry:
      case wire::Kind::PlayerJoined: {
        auto e = wire::parse_roster_entry(f.body);
        // This client's own entry is already in the roster from PlayerCreated.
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
          p.address = asio::ip::address_v6(e->address);
        } else {
          // Entries with no family are the host's own.
          p.address = host_endpoint_address;  // the host itself: where this client reached it
        }
        if (e->is_host) host_id = e->id;
        note_ids(e->id, e->order);
        // Every listed id is noted, including those already known, so RosterDone keeps them.
        if (resyncing) resynced.push_back(e->id);
        // A known player keeps its current entry.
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
        // An unknown id erases nothing and delivers no message.
        if (!id || *id == own_id || !roster.erase(*id)) return;
        deliver_system(DPSYS_DESTROYPLAYERORGROUP, *id);
        return;
      }
      case wire::Kind::Data: {
        auto data = wire::parse_data(f.body);
        // Messages naming this client or id 0 as sender are not delivered.
        if (data && have_player && data->from != own_id && data->from != 0)
          deliver(data->from, {data->payload.begin(), data->payload.end()});
        return;
      }
      // A kick ends the session for this client without a host change.
      case wire::Kind::Kick:
        host_conn->close();
        host_conn.reset();
        lose_session();
        return;
      default:
        return;
    }
  }

  void on_handshake_reply(const wire::Frame& f) {
    if (f.kind == wire::Kind::Welcome) {
      auto w = wire::parse_welcome(f.body);
      // When an instance is known, the Welcome must match it; a join that named none adopts the
      // host's.
      if (!w || (desc.instance != Guid{} && w->instance != desc.instance)) return attempt_failed();
      // Bumped so the handshake timer, whose wait may already be due, does nothing.
      ++attempt_seq;  // the handshake timer is spent
      handshake_timer.cancel();
      host_ready = true;
      desc.instance = w->instance;
      if (role == Role::Migrating) return rejoined(w->host_id);
      host_id = w->host_id;
      // Only the first join starts the keepalive; during a host change it is still running in the
      // same generation.
      start_keepalive();
      return finish_open(DP_OK);
    }
    if (f.kind == wire::Kind::Refuse) {
      auto reason = wire::parse_refuse(f.body);
      // A candidate that is not the host sends this client on to the next; any other refusal in a
      // host change ends the session.
      if (role == Role::Migrating && reason == wire::RefuseReason::NotHost) return attempt_failed();
      if (role == Role::Migrating) {
        host_conn->close();
        host_conn.reset();
        return lose_session();
      }
      // Full maps to DPERR_SESSIONFULL and every other reason to DPERR_NOSESSIONS.
      std::int32_t code = reason == wire::RefuseReason::Full ? DPERR_SESSIONFULL : DPERR_NOSESSIONS;
      return finish_open(code);
    }
    attempt_failed();
  }

  void lose_session() {
    fail_pending(DPERR_CONNECTIONLOST);
    outbox.clear();
    asio::error_code ec;
    if (acceptor) acceptor->close(ec);
    acceptor.reset();
    // SESSIONLOST is delivered once; the Lost role turns can_send off until close().
    if (role != Role::Lost) deliver_system(DPSYS_SESSIONLOST, own_id);
    set_role(Role::Lost);
  }

  void on_host_lost() {
    host_conn.reset();
    host_ready = false;
    // Only a member with a player tries to keep the session; any other client loses it.
    if (!have_player || role != Role::Member) return lose_session();
    set_role(Role::Migrating);
    fail_pending(DPERR_CONNECTIONLOST);
    if (roster.erase(host_id)) deliver_system(DPSYS_DESTROYPLAYERORGROUP, host_id);
    candidates.clear();
    // This client's own id is among the candidates. Example: orders host 0, A 1, self 2, B 3: A is
    // tried first, and if A fails this client becomes host and B is never tried.
    for (const auto& [id, p] : roster) candidates.push_back(id);
    std::sort(candidates.begin(), candidates.end(),
              [this](std::uint32_t a, std::uint32_t b) { return roster[a].order < roster[b].order; });
    candidate_index = 0;
    try_candidate();
  }

  // Tries the members in join order: the first that answers is the new host;
  // reaching this client's own turn makes it the host.
  void try_candidate() {
    while (candidate_index < candidates.size() && !roster.count(candidates[candidate_index])) ++candidate_index;
    if (candidate_index >= candidates.size()) return lose_session();
    std::uint32_t id = candidates[candidate_index];
    if (id == own_id) return become_host();
    const Player& p = roster[id];
    // A player with no reachable address or listening port cannot host and is skipped.
    if (!p.address || p.port == 0) {
      ++candidate_index;
      return try_candidate();
    }
    ++attempt_seq;
    arm_handshake_timer(settings.migration_connect_timeout, [this] { attempt_failed(); });
    connect_to_host({tcp::endpoint(*p.address, p.port)}, id);
  }

  void rejoined(std::uint32_t new_host) {
    // The Welcome's host id, or the candidate reached when it is 0.
    host_id = new_host ? new_host : migrating_to;
    resyncing = true;
    resynced.clear();
    set_role(Role::Member);
    // Messages queued during the host change go to the new host in order.
    for (auto& frame : outbox) host_conn->send(frame);
    outbox.clear();
    // Members that hoped this client would host are sent on.
    std::vector<Connection*> held;
    for (auto& [key, peer] : peers)
      if (peer.stage == Stage::Held) held.push_back(key);
    for (auto key : held) refuse(key, wire::RefuseReason::NotHost);
  }

  void become_host() {
    host_id = own_id;
    // Messages queued during the host change are dropped rather than sent.
    outbox.clear();
    set_role(Role::Host);
    deliver_system(DPSYS_HOST, own_id);
    // The old host may have given out ids whose news never reached this
    // client; skipping ahead keeps every id given in this session unique.
    next_id = max_id_seen + 1 + kIdGap;
    next_order = max_order_seen + 1;
    for (auto& [id, p] : roster) {
      if (id == own_id) continue;
      // Old connections are gone; frames for these players are held until they rejoin.
      p.awaiting = true;
      p.conn.reset();
      p.held.clear();
    }
    start_responder();
    // Copied first because accept_rejoin may refuse, which erases from peers.
    std::vector<std::pair<Connection*, wire::Hello>> held;
    for (auto& [key, peer] : peers)
      if (peer.stage == Stage::Held) held.emplace_back(key, peer.hello);
    for (auto& [key, hello] : held) accept_rejoin(key, hello);
    // Players that have not rejoined when migration_grace runs out are removed and announced as
    // gone.
    grace_timer.expires_after(settings.migration_grace);
    grace_timer.async_wait([this, gen = generation](const asio::error_code& ec) {
      if (ec || gen != generation) return;
      std::vector<std::uint32_t> missing;
      for (auto& [id, p] : roster)
        if (p.awaiting) missing.push_back(id);
      for (auto id : missing) remove_player(id);
    });
  }

  // ---- state ----

  SessionSettings settings;
  // Bytes of this client's own messages not yet written to every socket they
  // go to; before io, so that frames freed as io goes still find it.
  std::atomic<std::int64_t> own_unsent{0};
  asio::io_context io{1};  // run by one thread (posting from others is still safe)
  asio::executor_work_guard<asio::io_context::executor_type> work;

  // Owned by the I/O thread.
  std::uint64_t generation = 0;  // a new one per close: stale handlers do nothing
  // Bumped per connect attempt and at the end of a handshake; captured by connect handlers and the
  // handshake timer.
  std::uint64_t attempt_seq = 0;
  Role role = Role::Idle;
  SessionDesc desc;
  std::map<std::uint32_t, Player> roster;
  std::uint32_t own_id = 0;
  wire::Token own_token{};
  bool have_player = false;
  std::uint32_t host_id = 0;
  std::uint32_t next_id = 1;
  std::uint32_t next_order = 0;
  std::uint32_t max_id_seen = 0;
  std::uint32_t max_order_seen = 0;
  std::unique_ptr<tcp::acceptor> acceptor;
  // Connections accepted on this client's port, in any stage.
  std::unordered_map<Connection*, Peer> peers;
  std::unique_ptr<SearchResponder> responder;
  std::shared_ptr<Connection> host_conn;
  bool host_ready = false;
  asio::ip::address host_endpoint_address;
  std::unique_ptr<tcp::socket> attempt_socket;
  std::vector<std::uint32_t> candidates;
  std::size_t candidate_index = 0;
  std::uint32_t migrating_to = 0;
  bool resyncing = false;                // after a rejoin, until RosterDone
  std::vector<std::uint32_t> resynced;   // the ids the new host listed
  // Bounded by kMaxHeldFrames in send; later messages are dropped.
  std::vector<SharedFrame> outbox;  // sent while the host changes
  // Answered by finish_open, fail_pending or the create timeout.
  std::optional<std::promise<std::int32_t>> pending_open;
  std::optional<std::promise<std::int32_t>> pending_create;
  asio::steady_timer keepalive_timer;
  asio::steady_timer handshake_timer;
  asio::steady_timer grace_timer;

  // Read by the application's thread.
  std::atomic<bool> initialized{false};
  std::atomic<bool> hosting{false};
  std::atomic<bool> can_send{false};
  // The id send accepts as sender, stored by create_player and cleared by close.
  std::atomic<std::uint32_t> sender_id{0};
  std::atomic<std::uint16_t> listen_port{0};
  std::atomic<std::uint64_t> relayed{0};
  // Shared with every Connection, which updates it; stats() reports it.
  std::atomic<std::uint64_t> writes{0};
  AddressPrompt prompt;

  std::mutex inbox_mutex;
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> inbox;
  // Called by deliver on the I/O thread after a message is queued.
  std::function<void()> notify;

  std::thread thread;  // last: starts once everything above exists
};

PeerSession::PeerSession(SessionSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

PeerSession::~PeerSession() = default;

std::int32_t PeerSession::enum_connections(std::vector<Provider>& out) {
  out.clear();
  out.push_back({kProviderName, {'T', 'C', 'P'}});
  return DP_OK;
}

std::int32_t PeerSession::initialize_connection(const Provider& provider) {
  if (provider.name != kProviderName) return DPERR_INVALIDPARAMS;
  impl_->initialized.store(true);
  return DP_OK;
}

void PeerSession::set_address_prompt(AddressPrompt prompt) { impl_->prompt = std::move(prompt); }

std::int32_t PeerSession::enum_sessions(const Guid& application, std::vector<SessionDesc>& out) {
  out.clear();
  if (!impl_->initialized.load()) return DPERR_NOCONNECTION;
  std::optional<HostPort> target;
  // No answer cancels; a blank answer leaves target unset, and anything else must parse as a host
  // with an optional port.
  if (impl_->prompt) {
    auto answer = impl_->prompt();
    if (!answer) return DPERR_USERCANCEL;
    if (!answer->empty() && answer->find_first_not_of(" \t") != std::string::npos) {
      target = parse_host_port(*answer, impl_->settings.port);
      if (!target) return DPERR_INVALIDPARAMS;
    }
  }
  std::promise<std::pair<bool, std::vector<FoundSession>>> done;
  auto result = done.get_future();
  // run returns once the search starts; the result arrives later through done, which lives until
  // result.get() returns.
  impl_->run([&] {
    auto search = std::make_shared<SessionSearch>(impl_->io, application, impl_->settings.search_wait);
    search->start(target, impl_->settings.broadcast, impl_->settings.port,
                  [&done](bool ok, std::vector<FoundSession> found) { done.set_value({ok, std::move(found)}); });
    return 0;
  });
  auto [ok, found] = result.get();
  // A failed search start is reported as DPERR_INVALIDPARAMS.
  if (!ok) return DPERR_INVALIDPARAMS;
  for (auto& f : found) {
    SessionDesc d;
    d.flags = f.reply.flags;
    d.application = f.reply.application;
    d.instance = f.reply.instance;
    d.max_players = f.reply.max_players;
    d.current_players = f.reply.current_players;
    d.name = f.reply.name;
    d.host_address = f.host_address;
    out.push_back(std::move(d));
  }
  return DP_OK;
}

std::int32_t PeerSession::open(const SessionDesc& desc, OpenMode mode) {
  if (!impl_->initialized.load()) return DPERR_NOCONNECTION;
  // Creating is done at once on the I/O thread; joining waits for the network.
  if (mode == OpenMode::Create) return impl_->run([&] { return impl_->create(desc); });
  if (mode != OpenMode::Join) return DPERR_INVALIDPARAMS;
  // run hands back a future, so the I/O thread is not held while the caller waits for the join.
  auto result = impl_->run([&]() -> std::future<std::int32_t> {
    std::promise<std::int32_t> ready;
    auto f = ready.get_future();
    if (impl_->role != Impl::Role::Idle) {
      ready.set_value(DPERR_ALREADYOPEN);
      return f;
    }
    impl_->pending_open.emplace(std::move(ready));
    impl_->start_join(desc);
    return f;
  });
  return result.get();
}

std::int32_t PeerSession::create_player(std::uint32_t& out_id, std::function<void()> notify) {
  {
    std::lock_guard lock(impl_->inbox_mutex);
    // Set before the request, so notifications for messages that follow creation are not missed.
    impl_->notify = std::move(notify);
  }
  auto result = impl_->run([&]() -> std::future<std::int32_t> {
    std::promise<std::int32_t> ready;
    auto f = ready.get_future();
    Impl& s = *impl_;
    if (s.have_player) {
      ready.set_value(DPERR_ALREADYOPEN);
    } else if (s.role == Impl::Role::Host) {
      ready.set_value(s.create_host_player());
    } else if (s.role == Impl::Role::Member && s.host_conn && s.host_ready) {
      s.pending_create.emplace(std::move(ready));
      s.host_conn->send(wire::encode_frame(wire::Kind::CreatePlayer));
      // The fresh sequence gives the create its own timeout; the timer answers
      // DPERR_CONNECTIONLOST if PlayerCreated does not come within join_timeout.
      ++s.attempt_seq;
      s.arm_handshake_timer(s.settings.join_timeout, [&s] {
        if (s.pending_create) s.pending_create->set_value(DPERR_CONNECTIONLOST);
        s.pending_create.reset();
      });
    } else {
      ready.set_value(DPERR_NOCONNECTION);
    }
    return f;
  });
  std::int32_t code = result.get();
  if (code == DP_OK) {
    // own_id is read on the I/O thread, which owns it.
    out_id = impl_->run([&] { return impl_->own_id; });
    impl_->sender_id.store(out_id);
  }
  return code;
}

std::int32_t PeerSession::enum_players(std::vector<std::uint32_t>& out) {
  return impl_->run([&] {
    out.clear();
    Impl& s = *impl_;
    if (s.role == Impl::Role::Idle || s.role == Impl::Role::Lost) return DPERR_NOCONNECTION;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_order;
    for (const auto& [id, p] : s.roster) by_order.emplace_back(p.order, id);
    std::sort(by_order.begin(), by_order.end());
    for (auto& [_, id] : by_order) out.push_back(id);
    return DP_OK;
  });
}

std::int32_t PeerSession::send(std::uint32_t from, std::uint32_t to, std::uint32_t flags, const void* data,
                               std::size_t size) {
  (void)flags;  // every message is guaranteed and ordered
  // Only broadcasts are supported, and the payload must leave room for the data header within
  // kMaxFrame.
  if (to != DPID_ALLPLAYERS || (size > 0 && !data) || size > kMaxFrame - 1 - wire::kDataHeaderSize)
    return DPERR_INVALIDPARAMS;
  if (!impl_->can_send.load()) return DPERR_CONNECTIONLOST;
  // from must be the id create_player returned.
  if (from != impl_->sender_id.load()) return DPERR_INVALIDPARAMS;
  // Checked before this message is added, so one send may take the backlog past kMaxUnsentOwn;
  // later ones get DPERR_BUSY until it drains.
  if (impl_->own_unsent.load() > static_cast<std::int64_t>(kMaxUnsentOwn)) return DPERR_BUSY;
  // The one copy of the payload: every connection shares this frame. When
  // the last of them has written it, it is no longer this client's backlog.
  auto bytes = std::make_unique<wire::Bytes>(wire::encode_data(from, {static_cast<const std::uint8_t*>(data), size}));
  auto n = static_cast<std::int64_t>(bytes->size());
  impl_->own_unsent.fetch_add(n);
  // The deleter takes the bytes off own_unsent when the last connection holding the frame lets it
  // go.
  SharedFrame frame(bytes.release(), [counter = &impl_->own_unsent, n](const wire::Bytes* b) {
    counter->fetch_sub(n);
    delete b;
  });
  // DP_OK means queued: a host relays to everyone else, a member writes to its host, a migrating
  // client keeps it in the outbox, and in any other role, or without a player, the message is
  // dropped.
  asio::post(impl_->io, [s = impl_.get(), frame] {
    if (!s->have_player) return;
    if (s->role == Impl::Role::Host) {
      ++s->relayed;
      s->send_to_players(frame, s->own_id);
    } else if (s->role == Impl::Role::Member && s->host_conn) {
      s->host_conn->send(frame);
    } else if (s->role == Impl::Role::Migrating && s->outbox.size() < kMaxHeldFrames) {
      s->outbox.push_back(frame);
    }
  });
  return DP_OK;
}

std::int32_t PeerSession::receive(std::uint32_t& from, std::vector<std::uint8_t>& data) {
  std::lock_guard lock(impl_->inbox_mutex);
  // Messages come out in arrival order; any thread may call this.
  if (impl_->inbox.empty()) return DPERR_NOMESSAGES;
  from = impl_->inbox.front().first;
  data = std::move(impl_->inbox.front().second);
  impl_->inbox.pop_front();
  return DP_OK;
}

std::int32_t PeerSession::close() {
  impl_->run([this] {
    impl_->shutdown();
    return 0;
  });
  // Cleared so a send with the old id fails after close.
  impl_->sender_id.store(0);
  return DP_OK;
}

bool PeerSession::is_host() const { return impl_->hosting.load(); }

std::uint16_t PeerSession::port() const { return impl_->listen_port.load(); }

PeerSession::Stats PeerSession::stats() const {
  return {impl_->relayed.load(), impl_->writes.load()};
}

}  // namespace tarvik::net
