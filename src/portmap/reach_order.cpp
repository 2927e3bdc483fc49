// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/reach_order.h"

#include <algorithm>

namespace tarvik::portmap {
namespace {

bool on_my_network(const Reachable& r, const std::vector<LocalNetwork>& mine) {
  return std::any_of(mine.begin(), mine.end(),
                     [&](const LocalNetwork& n) { return same_network(n.address, r.address, n.prefix_bits); });
}

}  // namespace

std::vector<Reachable> reach_order(const std::vector<Reachable>& peer, const std::vector<LocalNetwork>& mine,
                                   const std::optional<Ipv4>& my_outside) {
  std::vector<Reachable> lan_near, lan_far, outside;
  bool same_router = false;
  for (const auto& r : peer) {
    if (r.port == 0) continue;
    if (r.kind == Reachable::Kind::Outside) {
      if (my_outside && *my_outside == r.address) same_router = true;
      outside.push_back(r);
    } else {
      (on_my_network(r, mine) ? lan_near : lan_far).push_back(r);
    }
  }
  std::vector<Reachable> out;
  auto append = [&out](const std::vector<Reachable>& v) {
    for (const auto& r : v)
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  };
  if (!lan_near.empty() || same_router) {
    append(lan_near);
    append(lan_far);
    append(outside);
  } else {
    append(outside);
    append(lan_far);
  }
  return out;
}

std::string encode(const Reachable& r) {
  return (r.kind == Reachable::Kind::Lan ? "L" : "O") + format_ipv4(r.address) + ':' + std::to_string(r.port);
}

std::optional<Reachable> decode(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  Reachable r;
  if (text[0] == 'L')
    r.kind = Reachable::Kind::Lan;
  else if (text[0] == 'O')
    r.kind = Reachable::Kind::Outside;
  else
    return std::nullopt;
  text.remove_prefix(1);
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto a = parse_ipv4(text.substr(0, colon));
  if (!a) return std::nullopt;
  auto digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  r.address = *a;
  r.port = static_cast<std::uint16_t>(port);
  return r;
}

}  // namespace tarvik::portmap
