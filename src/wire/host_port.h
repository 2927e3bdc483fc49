// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The address a user types to find a session.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::net {

struct HostPort {
  std::string host;  // a name, or an IPv4 or IPv6 address (no brackets)
  std::uint16_t port = 0;
};

// "name", "name:port", "1.2.3.4", "1.2.3.4:port", "::1", "[::1]", "[::1]:port".
// nullopt for anything else (a bad port, stray characters, empty).
std::optional<HostPort> parse_host_port(std::string_view text, std::uint16_t default_port);

}  // namespace tarvik::net
