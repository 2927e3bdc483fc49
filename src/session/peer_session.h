// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The peer session: players meet in one session that one of them hosts.
// It knows nothing of Qt or of the games. It runs one I/O thread of its own;
// every call here may be made from any one other thread (the UI thread).
//
// Every member holds one connection to the host, which relays each
// message to every other member under the sender's id as the host knows it.
// Members and host exchange heartbeats; a connection silent for
// keepalive_timeout is dead and its player leaves. When the host is gone the
// oldest remaining member (by join order) becomes host, the others reconnect
// to it with a secret token, and whoever does not come back within
// migration_grace leaves; messages sent meanwhile wait and then go out, and
// each client's latest messages, which the old host may have taken down with
// it, go out again: every receiver takes each message once, in order.
//
// A client that is out of the session for good gets DPSYS_SESSIONLOST and
// keeps nothing of it open: when the host kicks it, when the host cut it off
// for falling too far behind (lost_reason() says so), when it was stopped
// (or its machine asleep) for longer than keepalive_timeout while others were
// there (they have moved on without it), and when it took over as host and
// not one of the members it waited for came back (its own link is what
// broke). A host that is really the last one left stays a session of one.
//
// The host never holds the lounge to one member's pace: a member that has
// not said (in its heartbeat's count) it had what went out to it
// max_member_lag ago, or for which more than kMaxUnsentToMember bytes wait
// at the host, is cut off. Only when most members are behind at
// once (the host's own uplink is what is slow) does it read no more for a
// while, and the senders' send() says DPERR_BUSY.
//
// Every connection is TLS 1.3 keyed by the lounge's password (the empty one
// for a public lounge), derived once when hosting or joining: a connector
// that does not hold the key learns nothing of the session.
//
// Results are signed: DP_OK (0) or more on success, negative on failure:
// open fails with DPERR_SESSIONFULL when the session has its 50 players,
// DPERR_NOSESSIONS when the host serves another application or session (or
// the address is a member's, not the host's),
// DPERR_CONNECTIONLOST when the host cannot be reached, DPERR_WRONGPASSWORD
// when the password is not the lounge's, DPERR_TOOMANYTRIES when the host
// turns this address away after too many wrong ones, DPERR_BADVERSION when
// the host speaks another version of the protocol (or is no host of ours).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_allocation.h"
#include "relay/relay_setting.h"
#include "wire/guid.h"
#include "wire/system_message.h"
#include "wire/tunables.h"

namespace tarvik::net {

inline constexpr std::int32_t DP_OK = 0;
inline constexpr std::int32_t DPERR_GENERIC = -1;
inline constexpr std::int32_t DPERR_INVALIDPARAMS = -2;
inline constexpr std::int32_t DPERR_NOCONNECTION = -3;     // no provider initialised / no session open
inline constexpr std::int32_t DPERR_USERCANCEL = -4;       // the address prompt was cancelled
inline constexpr std::int32_t DPERR_NOSESSIONS = -5;
inline constexpr std::int32_t DPERR_SESSIONFULL = -6;      // the join was refused: 50 players
inline constexpr std::int32_t DPERR_CONNECTIONLOST = -7;
inline constexpr std::int32_t DPERR_NOMESSAGES = -8;       // receive: nothing waits
inline constexpr std::int32_t DPERR_ALREADYOPEN = -9;
inline constexpr std::int32_t DPERR_BUSY = -10;            // send: too much of this client's own still waits to go out
inline constexpr std::int32_t DPERR_BADVERSION = -11;      // join: the other side speaks another protocol version
inline constexpr std::int32_t DPERR_WRONGPASSWORD = -12;   // join: not the lounge's password
inline constexpr std::int32_t DPERR_TOOMANYTRIES = -13;    // join: too many wrong passwords from here of late

// Session description flags.
inline constexpr std::uint32_t DPSESSION_MIGRATEHOST = 4;
inline constexpr std::uint32_t DPSESSION_KEEPALIVE = 64;
inline constexpr std::uint32_t DPSESSION_PASSWORDREQUIRED = 0x400;  // a private lounge: set by the session


// A service provider. There is one: TCP/IP over the Internet or the LAN.
struct Provider {
  std::string name;              // UTF-8: "インターネット TCP/IP 接続"
  std::vector<std::uint8_t> connection;  // opaque
};

// A session as listed by the search, and as created.
struct SessionDesc {
  std::uint32_t flags = 0;
  Guid application{};
  Guid instance{};               // set by the session; zero when creating
  std::uint32_t max_players = 0;
  std::uint32_t current_players = 0;
  std::u16string name;           // "Ｔａｒｖｉｋ♪V e r 3.0 "
  std::string host_address;      // where the search found it: "address:port"
};

enum class OpenMode { Join = 1, Create = 2 };

// Why a client is out of the session. TooSlow: the host cut it off for
// falling too far behind the lounge (its link could not take what the
// lounge sends).
enum class LostReason { Disconnected, TooSlow };

// Asked before a search: nullopt when the user cancelled; "" searches the
// local network by broadcast; otherwise a host name, an IPv4 or an IPv6
// address ("[::1]:port" with a port), with an optional ":port".
using AddressPrompt = std::function<std::optional<std::string>()>;

class PeerSession {
 public:
  explicit PeerSession(SessionSettings settings = SessionSettings::from_environment());
  ~PeerSession();  // closes the session
  PeerSession(const PeerSession&) = delete;
  PeerSession& operator=(const PeerSession&) = delete;

  std::int32_t enum_connections(std::vector<Provider>& out);
  std::int32_t initialize_connection(const Provider& provider);
  void set_address_prompt(AddressPrompt prompt);

  // Lists each joinable session of this application once; waits about a
  // second for answers. Asks the address prompt first: a cancel fails with
  // DPERR_USERCANCEL, an address that does not parse or resolve with
  // DPERR_INVALIDPARAMS; nobody answering is DP_OK with an empty list.
  std::int32_t enum_sessions(const Guid& application, std::vector<SessionDesc>& out);
  // password: the lounge's (at most kMaxPasswordBytes; empty for a public
  // lounge). It is kept only until the key is made from it. Hosting or
  // joining makes the key (about 160 ms and 32 MB): better not called on a
  // thread that must stay responsive.
  std::int32_t open(const SessionDesc& desc, OpenMode mode, std::string_view password = {});

  // Creates the local player. notify is called (on the I/O thread) every time
  // messages wait; it must only hand the news on (or call receive() or
  // instance(): any other call from it would wait for the thread it runs on).
  std::int32_t create_player(std::uint32_t& out_id, std::function<void()> notify);
  std::int32_t enum_players(std::vector<std::uint32_t>& out);

  // to = DPID_ALLPLAYERS: every other player; guaranteed and ordered. from
  // must be the local player; the payload is at most 64 KiB less 5 bytes.
  // DPERR_BUSY (nothing sent) while the network has not taken the last
  // megabyte this client sent, or while 4096 of its messages wait for the
  // host change to end (none is dropped after DP_OK).
  std::int32_t send(std::uint32_t from, std::uint32_t to, std::uint32_t flags, const void* data,
                    std::size_t size);
  // Takes the next waiting message, system messages (from == DPID_SYSMSG)
  // and player messages in delivery order. DPERR_NOMESSAGES when none waits.
  std::int32_t receive(std::uint32_t& from, std::vector<std::uint8_t>& data);

  // Sends what this client queued (at most settings.close_flush long), then
  // leaves the session.
  std::int32_t close();

  bool is_host() const;

  // Why this client is out of the session, once DPSYS_SESSIONLOST has come.
  LostReason lost_reason() const;

  // The addresses this client can be reached at where it takes connections
  // ("O61.10.0.1:40000" its router's mapping, "L192.168.1.2:40000" its LAN
  // addresses). The host hands every player's list to the others; after a
  // host change each member tries the new host's in order (LAN first when on
  // one network), each for a short time.
  void set_reachable(std::vector<std::string> entries);

  // The relay (TURN over TCP) to keep a relayed address on while a session
  // is open, for players that no direct connection reaches: the host's way
  // in for them, and a member's for the day it hosts. A join that reaches
  // nobody directly, or aims at an address on the relay, goes through it;
  // so does a search of one address that no UDP answer reached. Members get
  // the relay from the host only when it is set with the server's shared
  // secret (as credentials that lapse). nullopt: no relay. Takes effect at
  // the next create or join.
  void set_relay(std::optional<relay::RelaySetting> setting);
  // The relay and credentials an invite link gave, in place of this
  // client's own: they lapse, so unlike a user's own account they may be
  // passed on (to members, into links).
  void set_relay_from_link(relay::RelaySetting setting);
  // The relayed address's state: nullopt without a relay; Stopped while no
  // session is open.
  std::optional<relay::RelayAllocation::Status> relay_status() const;
  // The relay as an invite link may carry it: its host and port, and in
  // long_term time-limited credentials, made at unix_now from the shared
  // secret or kept as they came (from the host or from a link). nullopt
  // without a relay, or when its only credentials are a user's own
  // account, whatever its user name looks like: those never leave this
  // client.
  std::optional<relay::RelaySetting> relay_for_links(std::int64_t unix_now) const;

  // The TCP port where this client takes connections: the session port while
  // hosting the session it created, its own port as a member (it serves
  // there if it becomes host). 0 when no session is open.
  std::uint16_t port() const;
  // The open session's instance (what an invite link names); zero when no
  // session is open. Answers at once on any thread.
  Guid instance() const;

  // What the host's sockets have done so far, for measurements.
  struct Stats {
    std::uint64_t frames_relayed = 0;  // player messages passed on to other members
    std::uint64_t writes_started = 0;  // socket writes begun, over all connections
    std::uint64_t frames_passed_on = 0;  // player messages sent (or held) to one member, counted per member
    std::uint64_t frames_kept = 0;       // frames kept to take broken links up again, over all links
    std::uint64_t reads_held = 0;        // reads the host put off while most of its members were behind
    std::uint64_t taken_through_relay = 0;  // connections that came in through the relayed address
  };
  Stats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvik::net
