// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every tunable of the session, in one place.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvik::net {

inline constexpr std::uint16_t kDefaultPort = 27830;        // TCP for the host, UDP for the search
inline constexpr std::uint32_t kMaxPlayers = 50;
inline constexpr std::size_t kMaxFrame = 64 * 1024;         // largest frame a peer may send
inline constexpr const char* kDefaultBroadcast = "255.255.255.255";
// The LAN search over IPv6 asks this link-local group on every interface
// with IPv6, where each host joins it: a LAN without IPv4 finds its sessions.
inline constexpr const char* kSearchGroupIpv6 = "ff02::5441:5256";
inline constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;  // unsent to one peer: beyond this it is dropped
// A member for which this much waits in the host's queue, or which has not
// said it had what went out to it SessionSettings::max_member_lag ago, is
// cut off: it cannot take what the lounge sends, and the others go on
// without it.
inline constexpr std::size_t kMaxUnsentToMember = 4 * 1024 * 1024;
// The host reads no more while most of its members are this far behind, in
// time or in bytes: its own uplink (or its processor) cannot carry what the
// lounge sends, and the senders must wait. Well short of the cut above.
inline constexpr std::chrono::milliseconds kRelayGateLag{1000};
inline constexpr std::size_t kRelayGateBytes = 256 * 1024;
inline constexpr std::size_t kMaxUnsentOwn = 1024 * 1024;       // send() refuses while this much of this client's own waits
inline constexpr std::size_t kMaxHeldFrames = 4096;          // this client's own messages waiting while the host changes
// Held for a member that has not come back yet after a host change: this
// many bytes, each frame counted with what holding it costs beside it.
inline constexpr std::size_t kMaxHeldBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kHeldFrameCost = 64;
// Kept per link to take a broken link up again: the last frames, this many
// at most and this many bytes at most.
inline constexpr std::size_t kResumeLog = 4096;
inline constexpr std::size_t kResumeLogBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxPendingConnections = 64;    // connections still in their handshake
inline constexpr std::size_t kMaxWaitingPerSource = 4;       // of them from one source, not yet answered Go
inline constexpr std::size_t kMaxResentBytes = 1024 * 1024;  // own latest messages kept to send again after a host change
inline constexpr std::size_t kMaxPasswordBytes = 32;         // a lounge's password
inline constexpr int kKeyCostLog2 = 15;                      // scrypt N = 2^15 (r 8, p 1): about 32 MB
// Guesses at the password per source and window: a go-ahead to the key
// check counts from the moment it is given, unless the handshake proves the
// key or tests none. Past them, the source is refused unheard.
inline constexpr std::size_t kMaxFailedHandshakes = 5;
inline constexpr std::chrono::seconds kFailedHandshakeWindow{60};
// Each allocation on a relay counts as a source of its own, and one account
// may make allocation after allocation: the keys refused to all that came
// through one relay are bounded together as well, in the same window.
inline constexpr std::size_t kMaxFailedHandshakesThroughOneRelay = 4 * kMaxFailedHandshakes;
// A source whose guesses are all taken, some still in their key check, is
// answered Busy, not refused (so is a waiting connection given up to make
// room): a joiner, or a member coming back after a host change, greets the
// same address again after a wait drawn between these two, this many times
// at most, within the join's time or the new host's grace.
inline constexpr std::chrono::milliseconds kBusyRetryShortest{50};
inline constexpr std::chrono::milliseconds kBusyRetryLongest{250};
inline constexpr std::size_t kMaxBusyRetries = 40;
inline constexpr std::size_t kMaxTrackedAddresses = 4096;    // sources whose guesses or searches are remembered
inline constexpr std::size_t kSearchAnswersPerSecond = 5;    // per source
inline constexpr std::size_t kMaxFoundSessions = 64;         // one search lists at most this many

// A relay (TURN over TCP) that players reach each other through when no
// direct connection gets there.
inline constexpr std::size_t kMaxRelayBinds = 16;  // data connections being bound at once
struct RelayTimes {
  std::chrono::milliseconds request_timeout{5000};   // the relay's answer to one request
  std::chrono::seconds permission_lifetime{300};     // what a relay grants a permission
  std::chrono::seconds refresh_margin{60};           // refreshed this long before it would lapse
  std::chrono::milliseconds first_retry{2000};       // allocating again after a failure, then twice as long
  std::chrono::milliseconds longest_retry{60000};
  std::chrono::milliseconds free_wait{500};          // at the end, for the relay to take the allocation back
  std::chrono::seconds credentials_valid_for{24 * 3600};  // time-limited credentials
};

struct SessionSettings {
  std::uint16_t port = kDefaultPort;
  std::string broadcast = kDefaultBroadcast;
  std::chrono::milliseconds keepalive_timeout{5000};   // silent this long: dead
  std::chrono::milliseconds heartbeat_interval{1000};
  std::chrono::milliseconds search_wait{1000};
  std::chrono::milliseconds migration_connect_timeout{3000};
  std::chrono::milliseconds migration_grace{8000};
  std::chrono::milliseconds migration_address_timeout{1500};  // each of a new host's addresses, when it has several
  std::chrono::milliseconds join_timeout{5000};        // connect and handshake of a join
  std::chrono::milliseconds direct_join_timeout{1500};  // with a relay at hand: the direct connect, before the relay
  std::chrono::milliseconds close_flush{1000};         // close() sends what waits for at most this long
  std::chrono::milliseconds max_member_lag{15000};     // see kMaxUnsentToMember
  int key_cost_log2 = kKeyCostLog2;                    // every member of a session must use the same
  RelayTimes relay_times;                              // the relayed address's requests and refreshes

  // TARVIK_PORT, TARVIK_BROADCAST and TARVIK_KEY_COST (log2 of scrypt's N,
  // 10 to 20; for tests) override the defaults.
  static SessionSettings from_environment();
};

}  // namespace tarvik::net
