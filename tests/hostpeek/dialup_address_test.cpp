// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialup_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

namespace hostpeek {
namespace {

constexpr unsigned kPppUp = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT | IFF_NOARP | IFF_MULTICAST;
constexpr unsigned kEthUp = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned kLoopUp = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

InterfaceAddress v4(const char* name, unsigned flags, const char* address) {
  InterfaceAddress a{name, flags, AF_INET, {}};
  EXPECT_EQ(inet_pton(AF_INET, address, &a.ipv4), 1) << address;
  return a;
}
InterfaceAddress other(const char* name, unsigned flags, int family) { return {name, flags, family, {}}; }

struct Case {
  const char* what;
  std::vector<InterfaceAddress> interfaces;
  std::string address;
};

TEST(HostpeekAddress, TablesOfInterfaces) {
  const Case cases[] = {
      {"no interfaces at all", {}, ""},
      {"loopback only", {v4("lo", kLoopUp, "127.0.0.1")}, ""},
      {"a ppp link that is down",
       {v4("lo", kLoopUp, "127.0.0.1"), v4("ppp0", IFF_POINTOPOINT | IFF_NOARP, "10.64.3.7")},
       ""},
      {"a ppp link up but not running (no carrier)",
       {v4("ppp0", IFF_UP | IFF_POINTOPOINT, "10.64.3.7")},
       ""},
      {"a ppp link up with an address",
       {other("lo", kLoopUp, AF_PACKET), other("ppp0", kPppUp, AF_PACKET), v4("lo", kLoopUp, "127.0.0.1"),
        v4("ppp0", kPppUp, "203.0.113.45")},
       "203.0.113.45"},
      {"an Ethernet link only", {v4("lo", kLoopUp, "127.0.0.1"), v4("eth0", kEthUp, "192.168.1.20")}, ""},
      {"Ethernet beside a ppp link",
       {v4("eth0", kEthUp, "192.168.1.20"), v4("ppp0", kPppUp, "198.51.100.9")},
       "198.51.100.9"},
      {"two point-to-point links: the first is taken",
       {v4("ppp0", kPppUp, "198.51.100.9"), v4("ppp1", kPppUp, "203.0.113.200")},
       "198.51.100.9"},
      {"the first point-to-point link is down: the next up one is taken",
       {v4("ppp0", IFF_POINTOPOINT, "198.51.100.9"), v4("ppp1", kPppUp, "203.0.113.200")},
       "203.0.113.200"},
      {"a point-to-point link with only IPv6",
       {other("ppp0", kPppUp, AF_PACKET), other("ppp0", kPppUp, AF_INET6)},
       ""},
      {"a point-to-point link without any address", {other("tun0", kPppUp, AF_UNSPEC)}, ""},
      {"the longest dotted form fits", {v4("ppp0", kPppUp, "255.255.255.255")}, "255.255.255.255"},
      {"leading zeros are not written", {v4("ppp0", kPppUp, "10.0.0.1")}, "10.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(dialup_address(c.interfaces), c.address) << c.what;
}

TEST(HostpeekAddress, LocalInterfacesListTheLoopback) {
  // Every network namespace has a loopback interface; its flags and any IPv4
  // address must come through as the kernel reports them.
  bool found = false;
  for (const InterfaceAddress& a : local_interfaces()) {
    if (a.name != "lo") continue;
    found = true;
    EXPECT_TRUE(a.flags & IFF_LOOPBACK);
    EXPECT_FALSE(a.flags & IFF_POINTOPOINT);
    if (a.family == AF_INET) {
      EXPECT_EQ(ntohl(a.ipv4.s_addr) >> 24, 127u);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace hostpeek
