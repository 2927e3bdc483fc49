// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The addresses a peer can be reached at, and the order in which to try
// them: its LAN addresses first when it is on one of our networks (all of
// them then, or when it is behind the same router), then its global IPv6
// addresses (those its router opened before those no router confirmed; only
// with a global address of our own), then its mapped IPv4 outside address,
// then LAN addresses of networks we are not on (a VPN may still carry them),
// and last its relayed address (reached only through a relay of our own).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "portmap/ipv6_address.h"
#include "portmap/outside_address.h"

namespace tarvik::portmap {

using IpAddress = std::variant<Ipv4, Ipv6>;
std::string format_address(const IpAddress& a);

struct Reachable {
  enum class Kind {
    Lan,                // a LAN address: IPv4, or IPv6 unique-local
    Outside,            // the IPv4 router's mapping
    Global,             // a global IPv6 address the router opened
    GlobalUnconfirmed,  // a global IPv6 address no router said is open
    Relayed,            // an address on a TURN relay, which lets in only what comes through the relay
  };
  Kind kind = Kind::Lan;
  IpAddress address{};
  std::uint16_t port = 0;
  bool operator==(const Reachable&) const = default;
};

// One address of this machine with its network prefix.
struct LocalNetwork {
  IpAddress address{};
  int prefix_bits = 24;
};

// This machine's IPv4 and IPv6 networks, loopback left out.
std::vector<LocalNetwork> local_networks();

std::vector<Reachable> reach_order(const std::vector<Reachable>& peer, const std::vector<LocalNetwork>& mine,
                                   const std::optional<Ipv4>& my_outside);

// The form the list travels in: "L192.168.1.2:27830", "O203.0.113.5:40001",
// "L[fd00::2]:27830", "G[2001:db8::5]:27830" (opened), "U[2001:db8::5]:27830"
// (not confirmed), "R61.10.0.100:50123" (relayed; IPv4, or a global IPv6
// address in brackets). A reader skips a word it does not know.
std::string encode(const Reachable& r);
std::optional<Reachable> decode(std::string_view text);
// A blank-separated list: the entries that decode, at most max_entries.
std::vector<Reachable> decode_list(std::string_view text, std::size_t max_entries = 8);
// The entries in order, as many whole ones as fit in max_bytes.
std::string encode_list(const std::vector<Reachable>& list, std::size_t max_bytes);

}  // namespace tarvik::portmap
