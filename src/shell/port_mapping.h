// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of port mapping: whether it is on (the Config menu's
// setting, overridden by TARVIK_PORTMAP for tests), and what the address
// dialog shows for the mapper's status.
#include <cstdint>
#include <optional>
#include <string>

#include "portmap/mapper.h"

namespace tarvik {

// saved: the setting from portmap.det; env: TARVIK_PORTMAP ("off"/"0" or
// "on"/"1"; anything else is ignored). On unless one of them says off.
bool port_mapping_enabled(std::optional<bool> saved, const char* env);

// What the address dialog shows: the address friends type, or empty with
// the reason there is none. UTF-8.
struct AddressView {
  std::string address;  // "61.10.0.1:27830"
  std::string note;
};

// Where this client stands in the session, as far as the dialog cares.
struct SessionPorts {
  std::uint16_t tcp = 0;     // where it takes connections; 0 outside a session
  std::uint16_t search = 0;  // the UDP port that answers searches (the one friends type)
  bool hosting = false;
};

// status: the mapper's; on: mapping enabled. A host shows the outside
// address with the outside port of its search port, once its session port
// is open as well.
AddressView address_view(const portmap::MappingStatus& status, bool on, const SessionPorts& ports);

}  // namespace tarvik
