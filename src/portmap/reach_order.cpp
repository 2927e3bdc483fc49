// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/reach_order.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>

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

std::vector<LocalNetwork> local_networks() {
  std::vector<LocalNetwork> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    auto* m = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
    std::uint32_t host = ntohl(a->sin_addr.s_addr);
    if ((host >> 24) == 127) continue;
    LocalNetwork n;
    n.address = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                 static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
    n.prefix_bits = std::popcount(ntohl(m->sin_addr.s_addr));
    out.push_back(n);
  }
  freeifaddrs(list);
  return out;
}

std::vector<Reachable> decode_list(std::string_view text, std::size_t max_entries) {
  std::vector<Reachable> out;
  while (!text.empty() && out.size() < max_entries) {
    auto blank = text.find(' ');
    auto word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
    if (auto r = decode(word)) out.push_back(*r);
  }
  return out;
}

std::string encode_list(const std::vector<Reachable>& list) {
  std::string out;
  for (const auto& r : list) {
    if (!out.empty()) out += ' ';
    out += encode(r);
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
