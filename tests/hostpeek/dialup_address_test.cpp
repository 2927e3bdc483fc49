// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialup_address.h"
#include "global_ipv6.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

namespace hostpeek {
namespace {

// Flag sets as an up point-to-point, Ethernet and loopback interface carry them; the table below
// takes single bits out of kPppUp, and those rows show that a link missing IFF_UP or IFF_RUNNING
// is never chosen.
constexpr unsigned kPppUp = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT | IFF_NOARP | IFF_MULTICAST;
constexpr unsigned kEthUp = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned kLoopUp = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

// Builds one IPv4 entry from dotted text; inet_pton returns 1 only when it parsed the text, so a
// typo in a table row fails the test at this point and does not quietly change a case.
InterfaceAddress v4(const char* name, unsigned flags, const char* address) {
  InterfaceAddress a{name, flags, AF_INET, {}};
  EXPECT_EQ(inet_pton(AF_INET, address, &a.ipv4), 1) << address;
  return a;
}
// An entry of another family with a zeroed address, for the link-layer, IPv6 and unspecified rows
// that the chooser must pass over without reading ipv4.
InterfaceAddress other(const char* name, unsigned flags, int family) { return {name, flags, family, {}}; }

// One row: what is printed when the row fails, the interface list in the order the kernel would
// give it, and the dotted text expected back, which is empty when no address should be chosen.
struct Case {
  const char* what;
  std::vector<InterfaceAddress> interfaces;
  std::string address;
};

// The rows fix the rule: the first point-to-point IPv4 entry that is up and running wins, even
// when Ethernet is listed ahead of it; loopback and Ethernet never count; a down first link gives
// way to a later up one.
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
  // Without this check an empty list would pass, because the loop above would assert nothing.
  EXPECT_TRUE(found);
}

// Lines as /proc/net/if_inet6 has them: address, index, prefix length,
// scope, flags, interface.
TEST(HostpeekIpv6, TheGlobalAddressStableBeforeTemporary) {
  // Each address is 32 hex digits with no colons; the expected outputs show that it comes back in
  // compressed text, e.g. 20010db8000200020000000000000002 becomes 2001:db8:2:2::2.
  const char* const lo = "00000000000000000000000000000001 01 80 10 80 lo\n";
  const char* const link = "fe800000000000000000000000000002 02 40 20 80 eth0\n";
  const char* const ula = "fd000000000000020000000000000002 02 40 00 80 eth0\n";
  const char* const stable = "20010db8000200020000000000000002 02 40 00 80 eth0\n";
  const char* const temporary = "20010db80002000212345678abcdef01 02 40 00 01 eth0\n";
  const char* const deprecated = "20010db8000900020000000000000002 02 40 00 20 eth0\n";
  const char* const tentative = "20010db8000700020000000000000002 02 40 00 40 eth0\n";
  const char* const duplicate = "20010db8000800020000000000000002 02 40 00 88 eth0\n";
  const char* const ipv4_mapped = "00000000000000000000ffff3d0a0002 02 60 00 80 eth0\n";
  struct Case {
    const char* what;
    std::string lines;
    std::string address;
  };
  // The rows show the rules: loopback, link-local, unique-local and IPv4-mapped addresses are
  // never chosen; a stable global address wins even when a temporary one comes first; a temporary
  // one is taken when nothing stable is left, and also over a deprecated one; tentative and
  // duplicate rows are skipped; and short rows or rows with non-hex flags give an empty result
  // rather than a wrong address.
  const Case cases[] = {
      {"no IPv6 at all", "", ""},
      {"loopback, link-local and unique-local only", std::string(lo) + link + ula, ""},
      {"a stable global address", std::string(lo) + link + stable, "2001:db8:2:2::2"},
      {"stable after a temporary one", std::string(temporary) + stable, "2001:db8:2:2::2"},
      {"a temporary one alone", std::string(link) + temporary, "2001:db8:2:2:1234:5678:abcd:ef01"},
      {"the old prefix given up", std::string(deprecated) + temporary, "2001:db8:2:2:1234:5678:abcd:ef01"},
      {"not yet checked, or found twice", std::string(tentative) + duplicate, ""},
      {"an IPv4 address in IPv6 clothes", ipv4_mapped, ""},
      {"garbage lines", "zz\n20010db8 02 40 00 80 eth0\n20010db8000200020000000000000002 02 40 00 xx eth0\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(global_ipv6_address(c.lines), c.address) << c.what;
}

}  // namespace
}  // namespace hostpeek
