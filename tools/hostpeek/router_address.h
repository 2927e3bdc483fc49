// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asks the home router for its outside address: a UPnP Internet gateway
// first, NAT-PMP on the default gateway when none answers. Blocks for a few
// seconds at most: call it off the window's thread.
#include <chrono>
#include <string>

namespace hostpeek {

// The address in dotted decimal, or "" when no router answered or the
// answer was not an address. TARVIK_PORTMAP=off (for tests) asks nothing.
std::string router_outside_address(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

// True when text is a dotted-decimal IPv4 address (four numbers 0..255).
bool is_ipv4_text(const std::string& text);

}  // namespace hostpeek
