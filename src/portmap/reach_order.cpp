// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/reach_order.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>

namespace tarvik::portmap {
namespace {

bool on_network(const IpAddress& a, const LocalNetwork& n) {
  // Comparing variant indices means an IPv4 address never matches an IPv6 network, and the
  // reverse.
  if (a.index() != n.address.index()) return false;
  if (const auto* v4 = std::get_if<Ipv4>(&a)) return same_network(*v4, std::get<Ipv4>(n.address), n.prefix_bits);
  return same_network(std::get<Ipv6>(a), std::get<Ipv6>(n.address), n.prefix_bits);
}

bool on_my_network(const Reachable& r, const std::vector<LocalNetwork>& mine) {
  return std::any_of(mine.begin(), mine.end(), [&](const LocalNetwork& n) { return on_network(r.address, n); });
}

// A peer's global IPv6 addresses are tried only when we hold a global IPv6 address to connect
// from.
bool has_global_ipv6(const std::vector<LocalNetwork>& mine) {
  return std::any_of(mine.begin(), mine.end(), [](const LocalNetwork& n) {
    const auto* v6 = std::get_if<Ipv6>(&n.address);
    return v6 && classify_ipv6(*v6) == Ipv6Kind::Global;
  });
}

}  // namespace

std::string format_address(const IpAddress& a) {
  if (const auto* v4 = std::get_if<Ipv4>(&a)) return format_ipv4(*v4);
  return format_ipv6(std::get<Ipv6>(a));
}

// Each peer entry is sorted into a bucket, and the buckets are appended in order of preference.
// Entries with port 0 are dropped.
std::vector<Reachable> reach_order(const std::vector<Reachable>& peer, const std::vector<LocalNetwork>& mine,
                                   const std::optional<Ipv4>& my_outside) {
  using Kind = Reachable::Kind;
  std::vector<Reachable> lan_near, lan_far, opened, unconfirmed, outside, relayed;
  bool same_router = false;
  const bool ipv6_out = has_global_ipv6(mine);
  for (const auto& r : peer) {
    if (r.port == 0) continue;
    switch (r.kind) {
      case Kind::Outside:
        // A peer whose outside address equals ours sits behind the same router, so its LAN
        // addresses on networks we lack are likely still reachable.
        if (my_outside && std::get_if<Ipv4>(&r.address) && *my_outside == std::get<Ipv4>(r.address))
          same_router = true;
        outside.push_back(r);
        break;
      case Kind::Lan:
        (on_my_network(r, mine) ? lan_near : lan_far).push_back(r);
        break;
      case Kind::Global:
      case Kind::GlobalUnconfirmed:
        // One of our own prefixes: the same LAN. Otherwise only with a
        // global address of our own to come from.
        if (on_my_network(r, mine))
          lan_near.push_back(r);
        else if (ipv6_out)
          (r.kind == Kind::Global ? opened : unconfirmed).push_back(r);
        break;
      case Kind::Relayed:
        // Through the relay: slower, and it costs the relay every byte.
        relayed.push_back(r);
        break;
    }
  }
  std::vector<Reachable> out;
  // Entries already in the list are skipped. This way lan_far, when moved forward at the next
  // condition, does not appear again near the end.
  auto append = [&out](const std::vector<Reachable>& v) {
    for (const auto& r : v)
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  };
  append(lan_near);
  // For example, a peer with no LAN address of ours but the same outside address gets its other
  // LAN addresses tried before any global or outside one.
  if (!lan_near.empty() || same_router) append(lan_far);  // one network: its other LANs too
  append(opened);
  append(unconfirmed);
  append(outside);
  append(lan_far);
  append(relayed);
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
    Ipv4 v4 = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
               static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
    out.push_back({v4, std::popcount(ntohl(m->sin_addr.s_addr))});
  }
  freeifaddrs(list);
  // Special IPv6 addresses are left out. Each remaining one keeps the prefix length local_ipv6
  // reports.
  for (const auto& a : local_ipv6())
    if (classify_ipv6(a.address) != Ipv6Kind::Special) out.push_back({a.address, a.prefix_bits});
  return out;
}

// Words are split on single blanks. A word that fails to decode, including the empty one produced
// by a doubled blank, is skipped and does not count toward max_entries.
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

std::string encode_list(const std::vector<Reachable>& list, std::size_t max_bytes) {
  std::string out;
  for (const auto& r : list) {
    std::string word = encode(r);
    std::size_t needed = out.size() + (out.empty() ? 0 : 1) + word.size();
    // For example, with max_bytes 20, one 18-byte word is already taken, so a second word of any
    // length needs at least 20 bytes and is skipped.
    if (needed > max_bytes) continue;  // a shorter one further on may still fit
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

namespace {

char kind_letter(Reachable::Kind kind) {
  switch (kind) {
    case Reachable::Kind::Lan: return 'L';
    case Reachable::Kind::Outside: return 'O';
    case Reachable::Kind::Global: return 'G';
    case Reachable::Kind::GlobalUnconfirmed: return 'U';
    case Reachable::Kind::Relayed: return 'R';
  }
  return '?';
}

}  // namespace

std::string encode(const Reachable& r) {
  std::string out(1, kind_letter(r.kind));
  // An IPv6 address goes in brackets so that decode can tell its colons from the one before the
  // port.
  if (std::holds_alternative<Ipv6>(r.address))
    out += '[' + format_address(r.address) + ']';
  else
    out += format_address(r.address);
  out += ':';
  out += std::to_string(r.port);
  return out;
}

std::optional<Reachable> decode(std::string_view text) {
  using Kind = Reachable::Kind;
  if (text.size() < 2) return std::nullopt;
  Reachable r;
  switch (text[0]) {
    case 'L': r.kind = Kind::Lan; break;
    case 'O': r.kind = Kind::Outside; break;
    case 'G': r.kind = Kind::Global; break;
    case 'U': r.kind = Kind::GlobalUnconfirmed; break;
    case 'R': r.kind = Kind::Relayed; break;
    default: return std::nullopt;
  }
  text.remove_prefix(1);
  // Using the last colon leaves an IPv6 address's own colons inside host.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto a = parse_ipv6(host.substr(1, host.size() - 2));
    if (!a) return std::nullopt;
    // Global entries hold global addresses, a LAN one a unique-local one (a
    // link-local address means nothing without its link).
    Ipv6Kind kind = classify_ipv6(*a);
    // Lan needs a unique-local address, Outside may not be IPv6 at all, and Global,
    // GlobalUnconfirmed and Relayed need a global address.
    bool fits = r.kind == Kind::Lan ? kind == Ipv6Kind::UniqueLocal
                                    : r.kind != Kind::Outside && kind == Ipv6Kind::Global;
    if (!fits) return std::nullopt;
    r.address = *a;
  } else {
    auto a = parse_ipv4(host);
    // Only Lan, Outside and Relayed may carry IPv4. Unbracketed IPv6 text fails parse_ipv4.
    if (!a || r.kind == Kind::Global || r.kind == Kind::GlobalUnconfirmed) return std::nullopt;
    r.address = *a;
  }
  auto digits = text.substr(colon + 1);
  // The five-digit cap keeps the unsigned sum within 99999. Anything above 65535 and port 0 are
  // then rejected.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  r.port = static_cast<std::uint16_t>(port);
  return r;
}

}  // namespace tarvik::portmap
