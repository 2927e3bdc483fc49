// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds the local IPv4 address of the first active dial-up link. On Linux a
// dial-up (PPP) link is an interface that is up, running and point-to-point,
// as ppp0 is.
#include <netinet/in.h>

#include <string>
#include <vector>

namespace hostpeek {

// One address of one network interface, as getifaddrs lists them.
struct InterfaceAddress {
  std::string name;        // "ppp0"
  unsigned flags = 0;      // IFF_UP, IFF_RUNNING, IFF_POINTOPOINT, ...
  int family = AF_UNSPEC;  // of the address; AF_UNSPEC when the entry has none
  in_addr ipv4{};          // the address when family is AF_INET
};

// The address in dotted decimal, or "" when no dial-up link is up.
std::string dialup_address(const std::vector<InterfaceAddress>& interfaces);

// This machine's interfaces and their addresses, in the kernel's order;
// empty when they cannot be read.
std::vector<InterfaceAddress> local_interfaces();

}  // namespace hostpeek
