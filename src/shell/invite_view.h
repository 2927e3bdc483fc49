// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The invite link the address dialog offers a host: every way this client
// can be reached, the session's instance and the lounge's key, or why there
// is no link.
#include <optional>
#include <string>
#include <vector>

#include "invite/invite_link.h"
#include "portmap/reach_order.h"

namespace tarvik {

struct InviteView {
  std::string link;  // empty when there is none
  std::string note;  // UTF-8: the warning beside a link, or why there is none
};

// What an invite link needs to know of the lounge this client is in.
struct HostedLounge {
  bool hosting = false;
  bool password_typed = false;                // its password was typed: no link carries it
  const invite::LoungeSecret* key = nullptr;  // a private lounge's key this client holds
  net::Guid instance{};
  std::vector<portmap::Reachable> reach;  // where this client takes connections, most useful first
  std::optional<invite::RelayWayIn> relay;  // the relay its relayed address is on, with time-limited credentials
  bool lan_is_this_machine = false;       // then 127.0.0.1 at the session port is a way in too
  std::uint16_t port = 0;                 // where it takes connections
};

// The ways in of a link, in the reach list's order; a relayed address only
// when the link carries its relay.
std::vector<invite::WayIn> ways_in(const std::vector<portmap::Reachable>& reach, bool with_relay);

InviteView invite_view(const HostedLounge& lounge);

}  // namespace tarvik
