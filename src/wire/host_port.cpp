// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/host_port.h"

#include <algorithm>
#include <cctype>

namespace tarvik::net {

// Surrounding whitespace is dropped first. Text with exactly one colon splits into host and port
// ("example:8080"); text with several colons and no brackets is taken whole as an IPv6 host, so
// "::1" has no port. "[::1]:" or "name:" with nothing after the colon is refused, and so is
// anything after "]" that does not start with a colon.
std::optional<HostPort> parse_host_port(std::string_view text, std::uint16_t default_port) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  std::string_view host = text;
  std::string_view port;
  bool bracketed = false;
  if (text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
    bracketed = true;
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    auto colon = text.find(':');
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  bool v6 = host.find(':') != std::string_view::npos;
  // Brackets are kept for IPv6 alone: "[example]" is refused because its host has no colon.
  if (bracketed && !v6) return std::nullopt;
  // Only an IPv6 host may contain ':' or '%', the latter for a zone index such as "fe80::1%eth0".
  for (char c : host) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
              (v6 && (c == ':' || c == '%'));
    if (!ok) return std::nullopt;
  }
  HostPort out{std::string(host), default_port};
  // The port must be one to five digits giving 1..65535: "65536" passes the length test but fails
  // the range, "000080" fails the length test, and a missing port leaves default_port.
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

}  // namespace tarvik::net
