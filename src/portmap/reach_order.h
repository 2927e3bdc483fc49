// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order in which to try the addresses a peer can be reached at: its LAN
// addresses first when it is on one of our networks (or behind the same
// router), then its mapped outside address; otherwise the outside address
// first and the LAN addresses after it (a VPN may still carry them).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portmap/outside_address.h"

namespace tarvik::portmap {

struct Reachable {
  enum class Kind { Lan, Outside };
  Kind kind = Kind::Lan;
  Ipv4 address{};
  std::uint16_t port = 0;
  bool operator==(const Reachable&) const = default;
};

// One address of this machine with its network prefix.
struct LocalNetwork {
  Ipv4 address{};
  int prefix_bits = 24;
};

// This machine's IPv4 networks, loopback left out.
std::vector<LocalNetwork> local_networks();

std::vector<Reachable> reach_order(const std::vector<Reachable>& peer,
                                   const std::vector<LocalNetwork>& mine,
                                   const std::optional<Ipv4>& my_outside);

// "L192.168.1.2:27830" / "O203.0.113.5:40001": the form the list travels in.
std::string encode(const Reachable& r);
std::optional<Reachable> decode(std::string_view text);
// A blank-separated list: the entries that decode, at most max_entries.
std::vector<Reachable> decode_list(std::string_view text, std::size_t max_entries = 8);
std::string encode_list(const std::vector<Reachable>& list);

}  // namespace tarvik::portmap
