// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds this machine's global IPv6 address: the one friends on the Internet
// can reach where the provider gives IPv6. Unique-local (fc00::/7) and
// link-local (fe80::/10) addresses reach no further than the home, an
// address being given up (deprecated, as after a new prefix) or not yet
// checked on its link is left out, and a stable address goes before a
// temporary (privacy) one, which the system replaces every day or so.
#include <string>
#include <string_view>

namespace hostpeek {

// The address in its short text form, or "" when there is none. text: the
// lines of /proc/net/if_inet6 (32 hex digits of address, interface index,
// prefix length, scope, flags, all in hex, then the interface's name).
std::string global_ipv6_address(std::string_view text);
// The same for this machine, read now.
std::string local_global_ipv6_address();

}  // namespace hostpeek
