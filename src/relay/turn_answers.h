// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the relay's answers mean to this client, as pure functions: each
// answer this client takes is read here, and every value checked before it
// is used.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "relay/stun_message.h"

namespace tarvik::relay {

// Why there is no relayed address, as the player is told.
enum class RelayFailure {
  None,
  WrongCredentials,  // 401 to a request that carried them
  Quota,             // 486: this user has as many allocations as the relay allows
  Forbidden,         // 403
  Refused,           // another error code
  NoAnswer,          // no connection, no answer in time, or the connection closed
  Garbage,           // an answer that is none, or whose signature does not hold
};

struct Answer {
  enum class Kind {
    Success,
    Challenge,   // 401 with the realm and a nonce: sign the request and send it again
    StaleNonce,  // 438 with a new nonce: send it again with that one
    Failure,
  };
  Kind kind = Kind::Failure;
  RelayFailure failure = RelayFailure::None;  // Failure
  int code = 0;                               // the relay's error code, when it gave one
  std::string realm;                          // Challenge
  std::string nonce;                          // Challenge, StaleNonce
};

// The answer m gives to a request of method that was signed with key (none:
// unsigned). A success to a signed request must carry the key's signature;
// a 401 to a signed request means the credentials are wrong.
Answer read_answer(const Message& m, Method method, const std::optional<IntegrityKey>& key);

struct Allocated {
  asio::ip::tcp::endpoint relayed;
  std::chrono::seconds lifetime{};
};
// A successful Allocate: XOR-RELAYED-ADDRESS (an address, a port) and LIFETIME.
std::optional<Allocated> read_allocated(const Message& m);
// A successful Refresh: its LIFETIME (the relay may give less than asked).
std::optional<std::chrono::seconds> read_refreshed(const Message& m);
// A successful Connect: the CONNECTION-ID to bind a data connection to.
std::optional<std::uint32_t> read_connected(const Message& m);

// A peer connected to this client's relayed address.
struct ConnectionAttempt {
  std::uint32_t connection_id = 0;
  asio::ip::tcp::endpoint peer;
};
std::optional<ConnectionAttempt> read_connection_attempt(const Message& m);

}  // namespace tarvik::relay
