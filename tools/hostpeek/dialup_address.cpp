// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialup_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace hostpeek {

std::string dialup_address(const std::vector<InterfaceAddress>& interfaces) {
  // All three flags must be set: a link that is up but not running, or any interface without
  // IFF_POINTOPOINT, is skipped.
  constexpr unsigned kActiveLink = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT;
  for (const InterfaceAddress& i : interfaces) {
    if ((i.flags & kActiveLink) != kActiveLink || i.family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];  // "255.255.255.255" and its terminator
    // The first matching entry in the list wins; if inet_ntop fails, the next entry is tried.
    if (inet_ntop(AF_INET, &i.ipv4, text, sizeof text)) return text;
  }
  return "";
}

std::vector<InterfaceAddress> local_interfaces() {
  std::vector<InterfaceAddress> list;
  ifaddrs* head = nullptr;
  // When getifaddrs fails, the empty list makes dialup_address return "".
  if (getifaddrs(&head) != 0) return list;
  for (const ifaddrs* a = head; a; a = a->ifa_next) {
    InterfaceAddress entry;
    entry.name = a->ifa_name ? a->ifa_name : "";
    entry.flags = a->ifa_flags;
    // An entry may have no address; family then stays AF_UNSPEC, so dialup_address skips it.
    if (a->ifa_addr) {
      entry.family = a->ifa_addr->sa_family;
      if (entry.family == AF_INET) entry.ipv4 = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    }
    list.push_back(std::move(entry));
  }
  // The names are already copied into std::string, so freeing the kernel's list leaves every entry
  // valid.
  freeifaddrs(head);
  return list;
}

}  // namespace hostpeek
