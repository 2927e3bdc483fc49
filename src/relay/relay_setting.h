// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The relay a player chose, and the credentials its requests carry.
//
// A relay takes either a user name and password of its own (long-term
// credentials), or time-limited credentials made from the server's shared
// secret: the user name is the moment they lapse ("1735689600:tarvik") and
// the password the base64 of HMAC-SHA1(secret, user name). The password and
// the secret are secrets like the lounge's password: never logged or shown,
// overwritten before their memory is let go.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/stun_message.h"

namespace tarvik::relay {

inline constexpr std::uint16_t kDefaultRelayPort = 3478;
inline constexpr std::size_t kMaxCredentialBytes = 256;  // a user name, password or secret

struct Credentials {
  std::string user;
  std::string password;
  Credentials() = default;
  Credentials(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
  Credentials(const Credentials&) = default;
  Credentials& operator=(const Credentials&) = default;
  ~Credentials();
  bool operator==(const Credentials&) const = default;
};

struct RelaySetting {
  std::string host;  // a name or an address (no brackets)
  std::uint16_t port = kDefaultRelayPort;
  Credentials long_term;  // user and password; or
  std::string secret;     // the server's shared secret
  RelaySetting() = default;
  RelaySetting(const RelaySetting&) = default;
  RelaySetting& operator=(const RelaySetting&) = default;
  ~RelaySetting();
  bool operator==(const RelaySetting&) const = default;
  bool uses_secret() const { return !secret.empty(); }
};

// "turn:HOST:PORT?user=U&pass=P" or "turn:HOST:PORT?secret=S" (the port may
// be left out; an IPv6 address in brackets; values percent-encoded where
// they hold '&', '=', '%' or blanks). nullopt for anything else: no host,
// a bad port, neither or both kinds of credentials, an empty or overlong
// value, an unknown key.
std::optional<RelaySetting> parse_relay_uri(std::string_view text);
// The same form, as parse_relay_uri reads it back.
std::string relay_uri(const RelaySetting& setting);

// TARVIK_RELAY, for tests: nullopt when unset or unreadable.
std::optional<RelaySetting> relay_from_environment();

// Time-limited credentials from the shared secret, good until
// unix_now + valid_for.
Credentials time_limited_credentials(std::string_view secret, std::int64_t unix_now, std::chrono::seconds valid_for);
// When time-limited credentials lapse, read back from their user name
// ("1735689600:tarvik"); nullopt for any other user name.
std::optional<std::int64_t> time_limited_expiry(std::string_view user);
// What a request to the relay carries now: the long-term credentials, or
// time-limited ones made from the secret.
Credentials credentials_for(const RelaySetting& setting, std::int64_t unix_now, std::chrono::seconds valid_for);

// The key that signs every request under long-term credentials:
// MD5("user:realm:password").
IntegrityKey long_term_key(std::string_view user, std::string_view realm, std::string_view password);

// Overwrites a secret before it is let go.
void wipe_secret(std::string& secret);

}  // namespace tarvik::relay
