// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session's inside, shared by the files that implement it (private to
// the library): one struct whose state the I/O thread owns. Its methods are
// split by role: session_impl.cpp (common), session_host.cpp,
// session_member.cpp (the join, the link to the host, the return),
// session_member_frames.cpp (the host's frames), session_peer_frames.cpp
// (the members' frames, on the host), session_migration.cpp,
// session_relayed.cpp.
#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <openssl/rand.h>
#include <random>
#include <time.h>
#include <thread>
#include <unordered_map>

#include "session/connection.h"
#include "wire/tunables.h"
#include "session/discovery.h"
#include "session/frame_log.h"
#include "session/lounge_key.h"
#include "session/member_backlog.h"
#include "session/peer_session.h"
#include "session/session_relay.h"
#include "portmap/reach_order.h"
#include "session/source_limit.h"
#include "session/tls_context.h"
#include "wire/wire.h"

namespace tarvik::net {
namespace session_detail {

inline constexpr const char* kProviderName = "インターネット TCP/IP 接続";
inline constexpr std::uint32_t kIdGap = 4096;  // ids a new host skips (see become_host)

// From OpenSSL's generator: the rejoin tokens are secrets.
template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
  std::array<std::uint8_t, N> out{};
  if (RAND_bytes(out.data(), static_cast<int>(N)) != 1) {
    std::random_device rd;  // only if OpenSSL's generator is out of order
    for (auto& b : out) b = static_cast<std::uint8_t>(rd());
  }
  return out;
}

inline std::vector<std::uint8_t> system_message(std::uint32_t kind, std::uint32_t id) {
  std::vector<std::uint8_t> m(12, 0);
  for (int i = 0; i < 4; ++i) {
    m[i] = static_cast<std::uint8_t>(kind >> (8 * i));
    m[8 + i] = static_cast<std::uint8_t>(id >> (8 * i));
  }
  return m;
}

inline SharedFrame share(wire::Bytes b) { return std::make_shared<const wire::Bytes>(std::move(b)); }

// The copy the links' logs keep of one of this client's own messages: the
// frame itself counts towards the sender's backlog until it is written, which
// a log must not prolong. Frames relayed for others are logged as they are.
inline SharedFrame log_copy(const SharedFrame& frame) { return share(wire::Bytes(*frame)); }

// A clock that also runs while the process is stopped or the machine sleeps,
// so that a client that wakes up can tell how long it was away.
inline std::chrono::nanoseconds stall_clock_now() {
  timespec t{};
#ifdef CLOCK_BOOTTIME
  clock_gettime(CLOCK_BOOTTIME, &t);
#else
  clock_gettime(CLOCK_MONOTONIC, &t);
#endif
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

inline asio::ip::address unmapped(asio::ip::address a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

// Whose message a Data frame carries, and its number; none (0) for other kinds.
struct Origin {
  std::uint32_t from = 0;
  std::uint32_t seq = 0;
};

}  // namespace session_detail

struct PeerSession::Impl {
  using Origin = session_detail::Origin;
  using Clock = std::chrono::steady_clock;
  using tcp = asio::ip::tcp;

  // Closing: close() is sending what waits before the connections go.
  // Returning: a member whose link to the host broke is connecting to the
  // same host again.
  enum class Role { Idle, Host, Member, Returning, Migrating, Lost, Closing };

  // One of this client's own messages, as sent.
  struct SentFrame {
    std::uint32_t seq;
    Clock::time_point at;
    SharedFrame frame;
  };

  // A player of the session as this client knows it.
  struct Player {
    std::uint32_t id = 0;
    std::uint32_t order = 0;
    std::optional<asio::ip::address> address;  // none: the host this client is connected to
    std::uint16_t port = 0;
    wire::Digest verifier{};
    std::vector<portmap::Reachable> reach;  // the addresses it says it can be reached at
    // Host only: its connection, or, after a host change, the frames held
    // for it until it comes back.
    std::shared_ptr<Connection> conn;
    bool awaiting = false;
    struct HeldFrame {
      SharedFrame frame;
      SharedFrame kept;  // what its log keeps of it; none for a kind it does not count
      Origin origin;
    };
    std::vector<HeldFrame> held;
    std::size_t held_bytes = 0;  // each frame with its cost (see kHeldFrameCost)
    // Host only, after a host change: the bytes of this player's messages
    // sent again that are held for the others outside their bound (see
    // send_to_players); at most what a member keeps to send again.
    std::size_t sent_again_held = 0;
    // Host only: the resumable frames sent to it and how many it has sent;
    // away: its link broke and it may take it up again until the keep-alive
    // time after it was last heard.
    session_detail::FrameLog log;
    std::uint32_t received_count = 0;
    // Host only: what it has not said it had of the log's frames.
    MemberBacklog backlog;
    // Host only, after a host change: the last number it had taken from each
    // player when it came back; what it would drop is not sent to it again.
    std::vector<wire::HadEntry> had;
    bool has(const Origin& o) const {
      if (o.seq == 0) return false;
      auto it = std::find_if(had.begin(), had.end(), [&](const wire::HadEntry& e) { return e.id == o.from; });
      return it != had.end() && o.seq <= it->seq;
    }
    bool away = false;
    Clock::time_point last_heard{};
  };

  // A connection accepted on this client's listening port. Handshake: from
  // the greeting through TLS to the hello. Resuming: a member's rejoin to
  // this same host, waiting for its count.
  enum class Stage { Handshake, Seated, Player, Held, Resuming };
  struct Peer {
    std::shared_ptr<Connection> conn;
    asio::ip::address source;   // see source_group and relayed_source
    asio::ip::address address;  // where it connected from; through the relay, the peer the relay named
    std::optional<asio::ip::address> relay;  // through a relay: the relay's own address
    Stage stage = Stage::Handshake;
    bool go_ahead = false;     // its greeting was answered Go: TLS runs or ran
    std::optional<std::uint64_t> guess;  // while its handshake may still count as a guess
    std::uint32_t id = 0;
    std::uint16_t listen_port = 0;
    Clock::time_point since = Clock::now();
    wire::Hello hello;  // Held: the rejoin waiting for this client's own host change
    std::optional<std::vector<wire::HadEntry>> had;  // what a rejoining member has had, sent before its hello
  };

  explicit Impl(SessionSettings s)
      : settings(std::move(s)), work(asio::make_work_guard(io)), keepalive_timer(io), handshake_timer(io),
        grace_timer(io), busy_timer(io), thread([this] { io.run(); }) {}

  ~Impl() {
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
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    asio::post(io, [&] { done.set_value(f()); });
    return result.get();
  }

  // ---- common (session_impl.cpp) ----

  void deliver(std::uint32_t from, std::vector<std::uint8_t> data);
  void deliver_system(std::uint32_t kind, std::uint32_t id);
  void set_role(Role r);
  void publish_instance();  // after the role or desc.instance changed
  void shutdown();
  void fail_pending(std::int32_t code);
  bool open_acceptor(std::uint16_t port);
  void accept_next();
  // A new connection on the listening port or through the relay (from the
  // peer the relay named), if there is room for it among those not through
  // their handshake yet.
  void take_connection(tcp::socket socket, std::optional<tcp::endpoint> relayed_peer = std::nullopt);
  void add_peer(tcp::socket socket, const asio::ip::address& source, const asio::ip::address& address,
                std::optional<asio::ip::address> relay);
  // The connector's greeting in the clear: go on with TLS, or say why not.
  void on_greeting(Connection* key, std::optional<Connection::PlainFrame> f);
  void refuse_in_clear(Connection* key, wire::Bytes frame);
  wire::Bytes greeting_reply(wire::GreetingStatus status) const;
  void on_host_side_handshake(Connection* key, const asio::error_code& ec);
  void note_ids(std::uint32_t id, std::uint32_t order);
  void start_keepalive();
  void keepalive_tick();
  // True when this client was stopped (or its machine asleep) for longer than
  // the keep-alive time while others were in the session with it: they have
  // taken it for gone by now, so it is out.
  bool woke_from_stall() const;
  // send()'s frame, on the I/O thread: to the host, to the members, or into
  // the outbox while the host changes.
  void take_own(const SharedFrame& frame, std::uint32_t seq);
  // A message of sender numbered seq is new to this client (and now taken):
  // after a host change senders send their latest messages again.
  bool first_time(std::uint32_t sender, std::uint32_t seq);
  // After a host change: this client's latest messages, which the old host
  // may never have passed on, go out again ahead of the outbox.
  std::vector<SentFrame> recent_not_in_outbox() const;
  // What this client has taken from each player it knows, for a new host.
  std::vector<wire::HadEntry> had_list() const;
  // Frames of send() that wait for a way out (posted or in the outbox); send
  // refuses beyond kMaxHeldFrames, so none is ever dropped unannounced.
  void release_own(std::size_t n);
  // close(): sends what is queued on every connection, then closes them.
  void begin_close(std::chrono::milliseconds limit);
  bool flushed() const;

  // ---- the host's side (session_host.cpp) ----

  std::int32_t create(const SessionDesc& d, std::string_view password);
  void start_responder();
  // What a search is told of this session; nullopt while it is full.
  std::optional<wire::SearchReply> search_answer() const;
  std::uint32_t seats_taken() const;
  // Most members behind at once: the host's own uplink cannot carry the
  // lounge, and it reads no more until they catch up (down to the senders'
  // send()). Never because of one member or a few: they are cut off.
  bool relay_backed_up() const;
  // A member the lounge must not wait for: what it has not said it had went
  // out more than max_member_lag ago, or more than kMaxUnsentToMember waits
  // here for it.
  bool too_far_behind(const Player& p, Clock::time_point now) const;
  // A member that cannot take what the lounge sends: its link is reset, the
  // others see it leave, and it learns why when it comes back.
  void cut_off_behind(std::uint32_t id);
  void drop_peer(Connection* key);
  void on_peer_closed(Connection* key);
  void refuse(Connection* key, wire::RefuseReason reason);
  wire::RosterEntry entry_of(const Player& p) const;
  void create_member_player(Peer& peer);
  std::int32_t create_host_player();
  // Every player but `except` and this client gets the frame, or has it held;
  // one that has had the message already does not.
  // sent_again: a message this host had already, which its sender sends again.
  void send_to_players(const SharedFrame& frame, std::uint32_t except, Origin origin = {}, bool sent_again = false);
  void broadcast_data(std::uint32_t from, std::uint32_t seq, std::span<const std::uint8_t> payload);
  void remove_player(std::uint32_t id);

  // ---- what a host does with its members' frames (session_peer_frames.cpp) ----

  // The frames before the hello (what a member coming back has had) and
  // the hello, then each kind of frame in a function of its own.
  void on_peer_frame(Connection* key, const wire::Frame& f);
  void on_peer_hello(Connection* key, Peer& peer, const wire::Frame& f);
  void on_member_data(const Peer& peer, std::span<const std::uint8_t> body);
  void on_member_reach(const Peer& peer, std::span<const std::uint8_t> body);
  void on_member_heartbeat(const Peer& peer, std::span<const std::uint8_t> body);

  // ---- the member's side (session_member.cpp) ----

  void start_join(const SessionDesc& d, std::string_view password);
  // Through the relay when through_relay (the first endpoint), else directly.
  void connect_to_host(std::vector<tcp::endpoint> endpoints, std::uint32_t candidate, bool through_relay = false);
  // A connection to the host is there: the greeting goes out.
  void greet_host(tcp::socket socket, const tcp::endpoint& ep, std::uint32_t candidate);
  // The host's answer to the greeting; the key is made here on a join.
  void on_greeting_reply(Connection* key, std::optional<Connection::PlainFrame> f, std::uint32_t candidate);
  void on_connector_handshake(Connection* key, const asio::error_code& ec, std::uint32_t candidate);
  // A join that cannot go on for a reason the player is told.
  void join_refused(std::int32_t code);
  void arm_handshake_timer(std::chrono::milliseconds after, std::function<void()> on_expiry);
  void finish_open(std::int32_t code);
  // Joins and rejoins alike end here when the connection or the handshake fails.
  void attempt_failed();
  // The host (or the candidate for it) answered Busy: the same address is
  // greeted again after a short wait, while retries and time are left.
  void retry_when_busy();
  void on_host_closed(Connection* key);
  // `cause` goes to stderr: a few words for whoever reads it, nothing secret.
  void lose_session(const char* cause, LostReason why = LostReason::Disconnected);
  // The link to the host broke: this client connects to the same host again
  // with its id and token, and takes the link up where it broke.
  void start_return(Clock::time_point last_heard);
  void try_return();
  void return_failed(bool host_gone);
  void finish_return(std::uint32_t host_received);
  // A resumable frame to the host, kept until a broken link is taken up.
  void send_to_host(const SharedFrame& frame);

  // ---- what a member does with its host's frames (session_member_frames.cpp) ----

  // The answer to the hello (welcome, resume count, refusal), then each
  // kind of frame in a function of its own.
  void on_handshake_reply(const wire::Frame& f);
  void on_host_frame(Connection* key, const wire::Frame& f);
  void on_player_created(std::span<const std::uint8_t> body);
  void on_reach_list(std::span<const std::uint8_t> body);
  // RosterEntry or PlayerJoined.
  void on_roster_entry(wire::Kind kind, std::span<const std::uint8_t> body);
  void on_roster_done();
  void on_player_left(std::span<const std::uint8_t> body);
  void on_host_data(std::span<const std::uint8_t> body);
  void on_new_token(std::span<const std::uint8_t> body);
  void on_verifier(std::span<const std::uint8_t> body);
  void on_host_heartbeat(std::span<const std::uint8_t> body);
  void on_relay_access(std::span<const std::uint8_t> body);
  void on_session_name(std::span<const std::uint8_t> body);
  void on_kick();

  // ---- the relay (session_relayed.cpp) ----

  // This client's relayed address, kept while a session is open and a
  // relay is set; given back at the end.
  void start_relay();
  void stop_relay();
  void on_relay_status();
  // The list this client shares: the one the window set, the relayed
  // address last.
  std::vector<portmap::Reachable> reach_to_share() const;
  // A join that found no way in directly (nothing connected within the
  // direct time, or the greeting went unanswered): true when it goes on
  // through the relay.
  bool join_through_relay();
  // The relay, as a member without one of its own may use it, with
  // credentials that lapse; nullopt without a relay or when the relay is
  // set with a user name and password (see wire::RelayAccess).
  std::optional<wire::RelayAccess> relay_access() const;
  // The host's relay, for a member without one of its own.
  void take_relay_access(const wire::RelayAccess& access);
  // A search of one address that no UDP answer reached: the host is asked
  // over a connection, directly, then through the relay. Blocks the caller
  // (never the I/O thread).
  std::optional<FoundSession> search_over_connection(const Guid& application, const HostPort& target);
  void ask_over_connection(const Guid& application, const tcp::endpoint& ep, bool through_relay,
                           std::function<void(std::optional<wire::SearchReply>)> done);

  // ---- the host change (session_migration.cpp) ----

  void on_host_lost();
  // Tries the members in join order: the first that answers is the new host;
  // reaching this client's own turn makes it the host.
  void try_candidate();
  void rejoined(std::uint32_t new_host);
  // The addresses to try for a new host, in order; the one the old host saw
  // comes last when the player's own list does not name it.
  struct Way {
    tcp::endpoint endpoint;
    bool through_relay = false;  // a relayed address: reached through this client's own relayed address
    bool operator==(const Way&) const = default;
  };
  std::vector<Way> endpoints_of(const Player& p) const;
  void try_endpoint();
  // This client's list: to the host as a member, to the members as host.
  void share_reach();
  // Every other player's address list, to a player whose link is up.
  void send_reach_lists(Player& to);
  void become_host();
  void accept_rejoin(Connection* key, const wire::Hello& hello);
  // The host's side of a taken-up link: the member's count has come.
  void resume_player(Connection* key, std::uint32_t member_received);
  // A member's link broke: it is awaited back for the keep-alive time.
  void set_away(Connection* key);
  // A resumable frame to player p; its log keeps `copy` (see log_copy).
  void send_logged(Player& p, const SharedFrame& copy, const SharedFrame& frame);
  // How long a link's log keeps a frame: the peer is awaited back for the
  // keep-alive time after it was last heard, and a frame may have waited
  // about as long before the link broke (a peer slower than that is dropped).
  std::chrono::steady_clock::duration resume_keep() const {
    return 2 * settings.keepalive_timeout + settings.heartbeat_interval;
  }

  // ---- state ----

  SessionSettings settings;
  // Before io: the connections its handlers hold use them.
  TlsContexts tls;
  delta::RecordCoder record_coder;
  // Bytes of this client's own messages not yet written to every socket they
  // go to; before io, so that frames freed as io goes still find it.
  std::atomic<std::int64_t> own_unsent{0};
  asio::io_context io{1};  // run by one thread (posting from others is still safe)
  asio::executor_work_guard<asio::io_context::executor_type> work;

  // Owned by the I/O thread.
  std::uint64_t generation = 0;  // a new one per close: stale handlers do nothing
  std::uint64_t attempt_seq = 0;
  Role role = Role::Idle;
  SessionDesc desc;
  std::shared_ptr<const LoungeKey> lounge_key;  // the session's; none while idle
  std::string password;                         // a join's, only until its key is made
  SourceLimit guesses{kMaxFailedHandshakes, kFailedHandshakeWindow};
  SourceLimit keys_refused_through_relay{kMaxFailedHandshakesThroughOneRelay, kFailedHandshakeWindow};
  // Members cut off for falling behind, by id, for as long as they may come
  // back: their verifier, so that only they are told why.
  struct CutOff {
    wire::Digest verifier;
    Clock::time_point at;
  };
  std::map<std::uint32_t, CutOff> cut_off;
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
  std::unordered_map<Connection*, Peer> peers;
  std::unique_ptr<SearchResponder> responder;
  std::shared_ptr<Connection> host_conn;
  bool host_ready = false;
  asio::ip::address host_endpoint_address;
  std::shared_ptr<tcp::socket> attempt_socket;  // a connect under way
  std::vector<std::uint32_t> candidates;
  std::size_t candidate_index = 0;
  std::vector<Way> candidate_endpoints;  // of the candidate being tried
  std::size_t endpoint_index = 0;
  std::vector<tcp::endpoint> join_endpoints;       // where a join goes, once resolved
  // Answers Busy taken from the host being tried, and until when it is
  // greeted again: the join's time, or the grace a new host gives.
  std::size_t busy_retries = 0;
  Clock::time_point busy_deadline{};
  std::minstd_rand busy_jitter{std::random_device{}()};  // spreads the retries of those that came at once
  std::vector<portmap::Reachable> own_reach;
  std::optional<relay::RelaySetting> relay_setting;
  // Where relay_setting came from: the player's own setting (set_relay),
  // the host's RelayAccess, or an invite link (set_relay_from_link).
  enum class RelayOrigin { Own, Host, Link };
  RelayOrigin relay_origin = RelayOrigin::Own;
  // Credentials made from a shared secret, or given by a host or a link:
  // they lapse, so they may be passed on. A user's own name and password
  // never are, whatever they look like.
  bool relay_credentials_lapse() const;
  std::unique_ptr<SessionRelay> session_relay;      // while a session is open with a relay set
  bool host_through_relay = false;                  // the link to the host (or the attempt) goes through the relay
  std::uint32_t migrating_to = 0;
  bool resyncing = false;                // after a rejoin, until RosterDone
  std::vector<std::uint32_t> resynced;   // the ids the new host listed
  std::vector<SharedFrame> outbox;  // sent while the host changes or the link is taken up
  std::uint32_t outbox_first_seq = 0;  // the number of outbox.front()
  // This client's latest messages, kept for the time a host's death may take
  // to be noticed; and the last number taken from each sender.
  std::deque<SentFrame> recent;
  std::size_t recent_bytes = 0;
  std::uint32_t last_own_seq = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> last_seq;
  tcp::endpoint host_endpoint;      // where this client reached its host
  session_detail::FrameLog own_log;                 // resumable frames sent to the host since the welcome
  std::uint32_t host_received = 0;  // resumable frames had from the host since the welcome
  Clock::time_point return_deadline{};
  bool return_welcomed = false;
  std::chrono::nanoseconds last_tick{};  // stall clock, at the last keep-alive tick
  bool others_at_last_tick = false;      // others were in the session then
  std::size_t expected_back = 0;         // members awaited after this client took over as host
  std::optional<std::promise<std::int32_t>> pending_open;
  std::optional<std::promise<std::int32_t>> pending_create;
  asio::steady_timer keepalive_timer;
  asio::steady_timer handshake_timer;
  asio::steady_timer grace_timer;
  asio::steady_timer busy_timer;

  // Read by the application's thread.
  std::atomic<bool> initialized{false};
  std::atomic<bool> hosting{false};
  std::atomic<bool> can_send{false};
  std::atomic<std::uint32_t> sender_id{0};
  std::atomic<std::uint32_t> next_seq{1};  // numbers this client's messages
  std::atomic<std::uint16_t> listen_port{0};
  std::atomic<std::uint64_t> relayed{0};
  std::atomic<std::uint64_t> passed_on{0};
  std::atomic<std::uint64_t> writes{0};
  std::atomic<std::uint64_t> reads_held{0};
  std::atomic<std::uint64_t> taken_through_relay{0};
  Clock::time_point reads_held_at{};  // when the host last put off a read
  std::atomic<std::size_t> own_waiting{0};  // see release_own
  std::atomic<LostReason> lost_reason{LostReason::Disconnected};
  // The open session's instance, kept at each change of role, so that
  // asking for it never waits on this thread (nor deadlocks on it).
  mutable std::mutex open_instance_mutex;
  Guid open_instance{};
  AddressPrompt prompt;

  std::mutex inbox_mutex;
  std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> inbox;
  std::function<void()> notify;

  std::thread thread;  // last: starts once everything above exists
};

}  // namespace tarvik::net
