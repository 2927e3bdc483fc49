// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a router says its outside address is, judged: friends on the Internet
// can only reach an address that is public. A private or shared one (a
// provider's own address translation in front of the router) reaches no
// further than the provider.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::portmap {

using Ipv4 = std::array<std::uint8_t, 4>;

// Strict dotted decimal: four numbers 0..255, no blanks, no leading zeros
// beyond a single 0, nothing after. nullopt otherwise.
std::optional<Ipv4> parse_ipv4(std::string_view text);
std::string format_ipv4(const Ipv4& a);

enum class AddressKind {
  Public,
  Private,   // 10/8, 172.16/12, 192.168/16
  Shared,    // 100.64/10: a provider's address translation
  Special,   // 0/8, loopback, link-local, multicast, reserved, broadcast
  NotAnAddress,
};

AddressKind classify(std::string_view text);

// True when a and b lie in one network of prefix_bits.
bool same_network(const Ipv4& a, const Ipv4& b, int prefix_bits);

}  // namespace tarvik::portmap
