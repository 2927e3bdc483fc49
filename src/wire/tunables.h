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
inline constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;  // unsent to one peer: beyond this it is dropped
inline constexpr std::size_t kRelayHighWater = 1024 * 1024;     // the host reads no more while a member has this much unsent
inline constexpr std::size_t kMaxUnsentOwn = 1024 * 1024;       // send() refuses while this much of this client's own waits
inline constexpr std::size_t kMaxHeldFrames = 4096;          // held for a member that has not come back yet
// Kept per link to take a broken link up again: the last frames, this many
// at most and this many bytes at most.
inline constexpr std::size_t kResumeLog = 4096;
inline constexpr std::size_t kResumeLogBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxPendingConnections = 64;    // connections still in their handshake

struct SessionSettings {
  std::uint16_t port = kDefaultPort;
  std::string broadcast = kDefaultBroadcast;
  std::chrono::milliseconds keepalive_timeout{5000};   // silent this long: dead
  std::chrono::milliseconds heartbeat_interval{1000};
  std::chrono::milliseconds search_wait{1000};
  std::chrono::milliseconds migration_connect_timeout{3000};
  std::chrono::milliseconds migration_grace{8000};
  std::chrono::milliseconds join_timeout{5000};        // connect and handshake of a join
  std::chrono::milliseconds close_flush{1000};         // close() sends what waits for at most this long

  // TARVIK_PORT and TARVIK_BROADCAST override the defaults.
  static SessionSettings from_environment();
};

}  // namespace tarvik::net
