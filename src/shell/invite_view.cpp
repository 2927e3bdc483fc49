// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/invite_view.h"

#include <algorithm>

namespace tarvik {
namespace {

std::optional<invite::WayIn::Kind> kind_of(portmap::Reachable::Kind kind, bool with_relay) {
  switch (kind) {
    case portmap::Reachable::Kind::Lan: return invite::WayIn::Kind::Lan;
    case portmap::Reachable::Kind::Outside: return invite::WayIn::Kind::Outside;
    case portmap::Reachable::Kind::Global: return invite::WayIn::Kind::Global;
    case portmap::Reachable::Kind::GlobalUnconfirmed: return invite::WayIn::Kind::GlobalUnconfirmed;
    case portmap::Reachable::Kind::Relayed:
      // The relay lets through only what comes from its own allocations: a
      // guest needs the relay with the address.
      if (with_relay) return invite::WayIn::Kind::Relayed;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<invite::WayIn> ways_in(const std::vector<portmap::Reachable>& reach, bool with_relay) {
  std::vector<invite::WayIn> ways;
  for (const portmap::Reachable& r : reach)
    if (const auto kind = kind_of(r.kind, with_relay)) ways.push_back({*kind, r.address, r.port});  // the same address types
  return ways;
}

InviteView invite_view(const HostedLounge& lounge) {
  // Only the host's addresses take guests in.
  if (!lounge.hosting) return {{}, "招待リンクはこの待合室のホストだけが作れます。"};
  // A typed password is not kept once the lounge's key is made, and in a
  // link it would give away a word people choose and use again: only a
  // drawn key travels.
  if (lounge.password_typed) return {{}, "パスワードを入力した待合室では、パスワードを守るため招待リンクを作りません。"};
  invite::InviteLink link;
  link.instance = lounge.instance;
  if (lounge.lan_is_this_machine) link.ways.push_back({invite::WayIn::Kind::Lan, invite::Ipv4Bytes{127, 0, 0, 1}, lounge.port});
  for (const invite::WayIn& way : ways_in(lounge.reach, lounge.relay.has_value())) link.ways.push_back(way);
  // The relay goes with the address on it, or not at all.
  if (std::any_of(link.ways.begin(), link.ways.end(),
                  [](const invite::WayIn& w) { return w.kind == invite::WayIn::Kind::Relayed; }))
    link.relay = lounge.relay;
  if (lounge.key) link.key = *lounge.key;
  if (link.instance == net::Guid{} || link.ways.empty()) return {{}, "接続先のアドレスがまだありません。"};
  return {invite::write_link(link), "このリンクを持つ人は誰でもこの待合室に参加できます。\n招待する相手にだけ送ってください。"};
}

}  // namespace tarvik
