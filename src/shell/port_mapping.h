// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of port mapping: whether it is on (the Config menu's
// setting, overridden by TARVIK_PORTMAP for tests), and what the address
// dialog shows for the mapper's status.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portmap/ipv6_address.h"
#include "portmap/mapper.h"

namespace tarvik {

// saved: the setting from portmap.det; env: TARVIK_PORTMAP ("off"/"0" or
// "on"/"1"; anything else is ignored). On unless one of them says off.
bool port_mapping_enabled(std::optional<bool> saved, const char* env);

// What the address dialog shows: the address friends type, or empty with
// the reason there is none; the same for IPv6, with whether the router
// opened it. UTF-8.
struct AddressView {
  std::string address;  // "61.10.0.1:27830"
  std::string note;
  std::string ipv6_address;  // "[2001:db8::2]:27830"
  std::string ipv6_state;    // opened, not confirmed (and why), or no IPv6
  std::string relayed_address;  // "61.10.0.100:50123": the relayed address, while it is there
  std::string relayed_state;    // what the relay said, or why there is no relayed address
};

// Where this client stands in the session, as far as the dialog cares.
struct SessionPorts {
  std::uint16_t tcp = 0;     // where it takes connections; 0 outside a session
  std::uint16_t search = 0;  // the UDP port that answers searches (the one friends type)
  bool hosting = false;
};

// status: the mapper's; on: mapping enabled. A host shows the outside
// address with the outside port of its search port, once its session port
// is open as well, and its IPv6 address with the search port itself (no
// router translates it).
AddressView address_view(const portmap::MappingStatus& status, bool on, const SessionPorts& ports);

// What is known of this machine's IPv6 side when no router is asked (port
// mapping off): its address for the Internet, not confirmed, or none.
portmap::Ipv6Status unasked_ipv6_status(const std::vector<portmap::LocalIpv6>& machine);

}  // namespace tarvik
