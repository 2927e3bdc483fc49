// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An invitation to one lounge, as a link to paste in a chat line or click:
// "tarvik:" and then, in URL-safe base64, a few bytes that say which session
// it is, every way its host can be reached (LAN, IPv6, the router's outside
// address, a relay with credentials good for a while) and, for a private
// lounge, its key. Whoever holds the link of a private lounge can join it:
// the link is as secret as the key inside.
//
// The bytes, integers big-endian:
//   version (1) | length of the whole, checksum included (1) | instance (16)
//   fields, each: tag (1) | length of its value (1) | value
//   CRC-32 of everything before it (4)
// Fields:
//   1..4  a way in, by kind (LAN, outside, global IPv6, global IPv6 not
//         confirmed open): address (4 or 16) | port (2)
//   7     the host's address on the relay of field 5, the same way
//   5     the relay: host kind (1: 1 IPv4, 2 IPv6, 3 name) | host (4, 16, or
//         the name's length (1) and the name) | port (2) |
//         the credentials' expiry in Unix seconds (4) | password (the rest:
//         the bytes its base64 text stands for)
//   6     the lounge's key (LoungeSecret::kSize)
// A field of a tag this version does not know is skipped, so a later one can
// add fields that older copies pass over; a change older copies cannot read
// takes a new version. A typical link of a private lounge with a LAN and an
// outside address is 82 characters; with an IPv6 address and a relay, 153.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "invite/lounge_secret.h"
#include "wire/guid.h"

namespace tarvik::invite {

inline constexpr std::uint8_t kLinkVersion = 1;
inline constexpr std::string_view kLinkScheme = "tarvik:";
inline constexpr std::size_t kMaxLinkBytes = 255;  // the length byte's reach
// What the longest link takes in text; anything longer is refused unread.
inline constexpr std::size_t kMaxLinkChars = kLinkScheme.size() + (kMaxLinkBytes * 4 + 2) / 3;
inline constexpr std::size_t kMaxWaysIn = 8;            // as many as a player's address list
inline constexpr std::size_t kMaxRelayNameBytes = 100;  // a relay's host name in a link
inline constexpr std::size_t kMinRelayPasswordBytes = 16;
inline constexpr std::size_t kMaxRelayPasswordBytes = 32;

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;
using IpBytes = std::variant<Ipv4Bytes, Ipv6Bytes>;

// The usual text of an address ("192.0.2.1", "2001:db8::1").
std::string address_text(const IpBytes& address);
// nullopt unless the text is an IPv4 or IPv6 address.
std::optional<IpBytes> address_from_text(std::string_view text);

// One address the host can be reached at, as its address dialog lists them.
struct WayIn {
  enum class Kind : std::uint8_t {
    Lan = 1,                // a LAN address: IPv4, or IPv6 unique-local
    Outside = 2,            // the IPv4 router's mapping
    Global = 3,             // a global IPv6 address the router opened
    GlobalUnconfirmed = 4,  // a global IPv6 address no router said is open
    Relayed = 7,            // the host's address on the link's relay: it lets in only what comes through it
  };
  Kind kind = Kind::Lan;
  IpBytes address{};
  std::uint16_t port = 0;
  bool operator==(const WayIn&) const = default;
};

// A relay with time-limited credentials: the user name is the moment they
// lapse and ":tarvik", the password the base64 text the relay's shared
// secret made of it. A link older than them still gives its direct ways.
struct RelayWayIn {
  std::string host;  // an IPv4 or IPv6 address, or a name
  std::uint16_t port = 0;
  std::uint32_t expires_at = 0;  // Unix seconds
  std::string password;          // standard base64 (secret: wiped when it goes)
  RelayWayIn() = default;
  RelayWayIn(const RelayWayIn&) = default;
  RelayWayIn& operator=(const RelayWayIn&) = default;
  ~RelayWayIn();
  bool operator==(const RelayWayIn&) const = default;
  std::string user() const;
  bool expired(std::int64_t unix_now) const { return unix_now >= expires_at; }
};

struct InviteLink {
  net::Guid instance{};
  std::vector<WayIn> ways;  // in the host's order
  std::optional<RelayWayIn> relay;
  std::optional<LoungeSecret> key;  // a private lounge's; none for a public one
  bool operator==(const InviteLink&) const = default;
};

// Why a text was not taken as a link.
enum class LinkRefusal {
  NotOurs,         // not a tarvik: link
  CutShort,        // fewer bytes than it says it has
  TooLong,         // more text than any link, more bytes than it says, or too many ways
  Damaged,         // characters outside the alphabet, a wrong checksum, a field that runs over
  UnknownVersion,  // made by a version of Tarvik that this one cannot read
  BadAddress,      // an address nobody can be reached at, a port 0, a bad relay
  BadKeySize,      // a key that is not LoungeSecret::kSize bytes
  NoWayIn,         // no address and no relay
};

// The message the window shows for a refusal (UTF-8).
std::string_view refusal_text(LinkRefusal refusal);

struct LinkReading {
  std::optional<InviteLink> link;
  LinkRefusal refusal = LinkRefusal::NotOurs;  // when there is no link
};

// Whether the text is meant as a link (it starts with the scheme, in any
// case, after blanks): the search's address box takes it as one then.
bool looks_like_link(std::string_view text);

// Reads a link; blanks around it (a chat line's line break) are left out.
// Everything is checked before anything is taken.
LinkReading read_link(std::string_view text);

// The link's text. Ways that do not fit in kMaxLinkBytes (after kMaxWaysIn,
// the relay and the key) are left out, and a relay that cannot be written
// (a name too long or not a name, a password that is not base64 of 16..32
// bytes) too.
std::string write_link(const InviteLink& link);

}  // namespace tarvik::invite
