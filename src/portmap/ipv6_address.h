// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// This machine's IPv6 addresses and which of them friends on the Internet
// can be given. Only a global address reaches beyond the home; a unique-local
// (fc00::/7) or link-local (fe80::/10) one serves the LAN at most. Of the
// global ones a stable address goes before a temporary one (a privacy
// address that the system replaces every day or so), and an address the
// system is giving up (deprecated: its prefix is being withdrawn, as when
// the provider hands out a new one) or has not yet checked on the link is
// not given at all.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::portmap {

using Ipv6 = std::array<std::uint8_t, 16>;

// The usual text forms ("2001:db8::5", "::ffff:1.2.3.4"); no brackets, no
// zone. nullopt otherwise.
std::optional<Ipv6> parse_ipv6(std::string_view text);
std::string format_ipv6(const Ipv6& a);

enum class Ipv6Kind {
  Global,       // 2000::/3
  UniqueLocal,  // fc00::/7: routed inside a site, never on the Internet
  LinkLocal,    // fe80::/10: one link only, and only with the interface named
  Special,      // loopback, unspecified, multicast, IPv4-mapped, anything else
};
Ipv6Kind classify_ipv6(const Ipv6& a);

// True when a and b lie in one network of prefix_bits.
bool same_network(const Ipv6& a, const Ipv6& b, int prefix_bits);

// One IPv6 address of one interface, as the kernel lists it.
struct LocalIpv6 {
  Ipv6 address{};
  int prefix_bits = 64;
  std::string interface_name;
  bool temporary = false;   // a privacy address, replaced over time
  bool deprecated = false;  // still valid, but the system is giving it up
  bool unchecked = false;   // duplicate address detection not passed (yet)
  bool operator==(const LocalIpv6&) const = default;
};

// The text of /proc/net/if_inet6, one address a line: 32 hex digits, the
// interface index, the prefix length, the scope and the flags in hex, the
// interface name. Lines that do not read are skipped.
std::vector<LocalIpv6> parse_interface_ipv6(std::string_view text);
// This machine's IPv6 addresses; empty without IPv6.
std::vector<LocalIpv6> local_ipv6();

// The addresses to give friends on the Internet, best first: usable global
// ones, stable before temporary, in the kernel's order otherwise.
std::vector<LocalIpv6> internet_ipv6(const std::vector<LocalIpv6>& addresses);

}  // namespace tarvik::portmap
