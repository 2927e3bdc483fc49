// SPDX-License-Identifier: GPL-3.0-or-later
// Outside addresses judged, this machine's IPv6 addresses chosen, the order
// peers are tried in, the text the address list travels in, and what routers
// answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "portmap/ipv6_address.h"
#include "portmap/own_reach.h"
#include "portmap/outside_address.h"
#include "portmap/reach_order.h"
#include "portmap/router.h"

namespace tarvik::portmap {
namespace {

struct KindCase {
  const char* text;
  AddressKind kind;
};

TEST(OutsideAddress, IsJudgedByItsRange) {
  // Dotted quads must be strict: exactly four parts, digits only, each 0 to 255, no leading zeros
  // and no surrounding spaces. Range edges are tested on both sides: 172.15 and 172.32 fall
  // outside the private 172.16–172.31 block, and 100.63 and 100.128 fall outside the shared
  // 100.64–100.127 block.
  const KindCase cases[] = {
      {"203.0.113.7", AddressKind::Public},   {"8.8.8.8", AddressKind::Public},
      {"10.0.0.1", AddressKind::Private},     {"172.16.0.1", AddressKind::Private},
      {"172.31.255.255", AddressKind::Private}, {"172.32.0.1", AddressKind::Public},
      {"172.15.9.9", AddressKind::Public},    {"192.168.1.1", AddressKind::Private},
      {"100.64.0.1", AddressKind::Shared},    {"100.127.255.254", AddressKind::Shared},
      {"100.63.255.255", AddressKind::Public}, {"100.128.0.0", AddressKind::Public},
      {"0.0.0.0", AddressKind::Special},      {"127.0.0.1", AddressKind::Special},
      {"169.254.3.4", AddressKind::Special},  {"224.0.0.1", AddressKind::Special},
      {"255.255.255.255", AddressKind::Special},
      // What a confused router may send instead of an address.
      {"", AddressKind::NotAnAddress},        {"1.2.3", AddressKind::NotAnAddress},
      {"1.2.3.4.5", AddressKind::NotAnAddress}, {"256.1.1.1", AddressKind::NotAnAddress},
      {"01.2.3.4", AddressKind::NotAnAddress}, {" 1.2.3.4", AddressKind::NotAnAddress},
      {"1.2.3.4 ", AddressKind::NotAnAddress}, {"1..3.4", AddressKind::NotAnAddress},
      {"a.b.c.d", AddressKind::NotAnAddress}, {"1234.1.1.1", AddressKind::NotAnAddress},
      {"::1", AddressKind::NotAnAddress},     {"1.2.3.-4", AddressKind::NotAnAddress},
  };
  // Quotes around the text make the empty and space-padded cases readable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(classify(c.text), c.kind) << '"' << c.text << '"';
}

TEST(OutsideAddress, SameNetworkHonoursThePrefix) {
  Ipv4 a{192, 168, 1, 10}, b{192, 168, 1, 200}, c{192, 168, 2, 10};
  EXPECT_TRUE(same_network(a, b, 24));
  EXPECT_FALSE(same_network(a, c, 24));
  EXPECT_TRUE(same_network(a, c, 16));
  EXPECT_FALSE(same_network(a, b, 32));
  // A prefix of 0 matches any two addresses; a prefix of 32 matches only identical ones.
  EXPECT_TRUE(same_network(a, Ipv4{1, 2, 3, 4}, 0));
}

TEST(Ipv6Address, IsJudgedByItsRange) {
  // Global covers 2000::/3 only, so 1fff::1 and 4000::1 are Special. fec0::1, just past the
  // link-local fe80–febf range, is Special too, as is an IPv4-mapped address.
  const std::pair<const char*, Ipv6Kind> cases[] = {
      {"2001:db8::5", Ipv6Kind::Global},       {"2400:4050:1:2::9", Ipv6Kind::Global},
      {"3fff:ffff::1", Ipv6Kind::Global},      {"fd12:3456::1", Ipv6Kind::UniqueLocal},
      {"fc00::1", Ipv6Kind::UniqueLocal},      {"fe80::1", Ipv6Kind::LinkLocal},
      {"febf::1", Ipv6Kind::LinkLocal},        {"fec0::1", Ipv6Kind::Special},
      {"::1", Ipv6Kind::Special},              {"::", Ipv6Kind::Special},
      {"ff02::c", Ipv6Kind::Special},          {"::ffff:61.10.0.2", Ipv6Kind::Special},
      {"4000::1", Ipv6Kind::Special},          {"1fff::1", Ipv6Kind::Special},
  };
  for (auto [text, kind] : cases) {
    auto a = parse_ipv6(text);
    ASSERT_TRUE(a) << text;
    EXPECT_EQ(classify_ipv6(*a), kind) << text;
  }
  // Brackets, zone suffixes, trailing colons, IPv4 text, spaces and a triple colon all fail to
  // parse.
  for (const char* bad : {"", "[::1]", "fe80::1%eth0", "2001:db8::5:", "1.2.3.4", "2001:db8::g", " ::1", ":::1"})
    EXPECT_FALSE(parse_ipv6(bad)) << '"' << bad << '"';
  // Formatting drops leading zeros and writes the run of zero groups as ::.
  EXPECT_EQ(format_ipv6(*parse_ipv6("2001:0db8:0000:0000:0000:0000:0000:0005")), "2001:db8::5");
}

TEST(Ipv6Address, SameNetworkHonoursThePrefix) {
  const Ipv6 a = *parse_ipv6("2001:db8:2:2::2"), b = *parse_ipv6("2001:db8:2:2:ffff::1"),
             c = *parse_ipv6("2001:db8:2:3::2");
  EXPECT_TRUE(same_network(a, b, 64));
  EXPECT_FALSE(same_network(a, c, 64));
  EXPECT_TRUE(same_network(a, c, 48));
  EXPECT_TRUE(same_network(a, c, 63)) << "2 and 3 differ in the last bit of 64 only";
  EXPECT_FALSE(same_network(a, b, 128));
  EXPECT_TRUE(same_network(a, *parse_ipv6("::1"), 0));
}

// Lines as /proc/net/if_inet6 has them: address, index, prefix length,
// scope, flags, interface.
constexpr const char* kInterfaces =
    "00000000000000000000000000000001 01 80 10 80       lo\n"
    "fe800000000000000000000000000002 02 40 20 80     eth0\n"
    "fd000000000000020000000000000002 02 40 00 80     eth0\n"
    "20010db8000200020000000000000002 02 40 00 80     eth0\n"          // stable (permanent)
    "20010db80002000212345678abcdef01 02 40 00 01     eth0\n"          // temporary
    "20010db8000900020000000000000002 02 40 00 20     eth0\n"          // deprecated: old prefix
    "20010db8000700020000000000000002 02 40 00 40     eth0\n"          // tentative: not checked yet
    "20010db8000800020000000000000002 02 40 00 08     eth0\n"          // duplicate found
    "20010db8000300030000000000000003 0a 40 00 00    wlan0\n"          // stable (from the router)
    "not a line at all\n"
    "20010db8 02 40 00 80 eth0\n"                                      // short address
    "20010db800020002000000000000000g 02 40 00 80 eth0\n"             // not hex
    "20010db8000200020000000000000099 02 81 00 80 eth0\n"             // prefix over 128
    "20010db8000200020000000000000098 02 40 00 80 eth0 extra\n";

TEST(Ipv6Address, InterfaceListReadsAndSkipsWhatDoesNot) {
  // Of the 14 lines, 5 are skipped: the non-line, the short address, the non-hex digit, the prefix
  // 0x81 = 129, and the line with an extra field. That leaves entries 0 to 8 in file order.
  auto list = parse_interface_ipv6(kInterfaces);
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(format_ipv6(list[3].address), "2001:db8:2:2::2");
  EXPECT_EQ(list[3].prefix_bits, 64);
  EXPECT_EQ(list[3].interface_name, "eth0");
  EXPECT_FALSE(list[3].temporary);
  EXPECT_TRUE(list[4].temporary);
  EXPECT_TRUE(list[5].deprecated);
  EXPECT_TRUE(list[6].unchecked);
  EXPECT_TRUE(list[7].unchecked);
  EXPECT_EQ(list[8].interface_name, "wlan0");
  // Prefix fields are hex: the loopback's 80 is 128 bits, and 40 elsewhere is 64.
  EXPECT_EQ(list[0].prefix_bits, 128);
  EXPECT_TRUE(parse_interface_ipv6("").empty());
}

TEST(Ipv6Address, TheInternetGetsGlobalUsableAddressesStableFirst) {
  auto names = [](const std::vector<LocalIpv6>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(format_ipv6(a.address));
    return out;
  };
  // Only global addresses that are neither deprecated nor unchecked survive, with stable ones
  // first in list order and temporary ones after. Loopback, link-local, unique-local, the
  // deprecated, the tentative and the duplicate entries are all dropped.
  EXPECT_EQ(names(internet_ipv6(parse_interface_ipv6(kInterfaces))),
            (std::vector<std::string>{"2001:db8:2:2::2", "2001:db8:3:3::3", "2001:db8:2:2:1234:5678:abcd:ef01"}));
  // Temporary addresses alone are given rather than nothing.
  auto temporary_only = parse_interface_ipv6("20010db80002000212345678abcdef01 02 40 00 01 eth0\n");
  EXPECT_EQ(names(internet_ipv6(temporary_only)), std::vector<std::string>{"2001:db8:2:2:1234:5678:abcd:ef01"});
  // Unique-local and link-local serve the LAN only.
  auto lan_only = parse_interface_ipv6(
      "fe800000000000000000000000000002 02 40 20 80 eth0\nfd000000000000020000000000000002 02 40 00 80 eth0\n");
  EXPECT_TRUE(internet_ipv6(lan_only).empty());
}

Reachable lan(IpAddress a, std::uint16_t port) { return {Reachable::Kind::Lan, a, port}; }
Reachable out(Ipv4 a, std::uint16_t port) { return {Reachable::Kind::Outside, a, port}; }
// These helpers dereference parse_ipv6, so the text passed in must be a valid address.
Reachable opened(const char* a, std::uint16_t port) { return {Reachable::Kind::Global, *parse_ipv6(a), port}; }
Reachable unconfirmed(const char* a, std::uint16_t port) {
  return {Reachable::Kind::GlobalUnconfirmed, *parse_ipv6(a), port};
}
Reachable relayed(IpAddress a, std::uint16_t port) { return {Reachable::Kind::Relayed, a, port}; }
LocalNetwork net6(const char* a, int bits) { return {*parse_ipv6(a), bits}; }

struct OrderCase {
  const char* what;
  std::vector<Reachable> peer;
  std::vector<LocalNetwork> mine;
  std::optional<Ipv4> my_outside;
  std::vector<Reachable> expected;
};

TEST(ReachOrder, SameLanThenIpv6ThenOutsideThenFarLan) {
  const Ipv4 home1{192, 168, 1, 20}, home2{192, 168, 2, 30}, wan1{203, 0, 113, 1}, wan2{198, 51, 100, 2};
  const LocalNetwork my_lan{Ipv4{192, 168, 1, 5}, 24};
  const LocalNetwork my_v6 = net6("2001:db8:1:1::5", 64), my_ula = net6("fd00:1::5", 64),
                     my_link = net6("fe80::5", 64);
  const Reachable v6_open = opened("2001:db8:2:2::2", 27830), v6_maybe = unconfirmed("2001:db8:2:2::9", 27830);
  // Order: same LAN first; then global IPv6, opened before unconfirmed, but only when we have a
  // global address of our own; then the peer's outside IPv4; then a far LAN; relayed last. A peer
  // whose outside address equals ours (wan1) is behind the same router, so its LAN entry comes
  // first even though our LAN list is empty. Port 0 entries and repeats are dropped.
  const OrderCase cases[] = {
      {"same LAN", {out(wan1, 40000), lan(home1, 27830)}, {my_lan}, wan1, {lan(home1, 27830), out(wan1, 40000)}},
      {"other home", {out(wan2, 40001), lan(home2, 27830)}, {my_lan}, wan1, {out(wan2, 40001), lan(home2, 27830)}},
      {"behind the same router, LAN unknown to us", {lan(Ipv4{10, 9, 0, 2}, 5), out(wan1, 6)}, {}, wan1,
       {lan(Ipv4{10, 9, 0, 2}, 5), out(wan1, 6)}},
      {"near LAN before far LAN", {lan(home2, 1), lan(home1, 2), out(wan2, 3)}, {my_lan}, std::nullopt,
       {lan(home1, 2), lan(home2, 1), out(wan2, 3)}},
      {"no outside address known", {lan(home2, 7)}, {my_lan}, std::nullopt, {lan(home2, 7)}},
      {"port 0 and repeats dropped", {out(wan2, 0), out(wan2, 9), out(wan2, 9)}, {}, std::nullopt, {out(wan2, 9)}},
      {"nothing to try", {}, {my_lan}, wan1, {}},
      // IPv6.
      {"IPv6 before the IPv4 outside address, opened before not confirmed",
       {out(wan2, 40001), v6_maybe, lan(home2, 27830), v6_open}, {my_lan, my_v6}, wan1,
       {v6_open, v6_maybe, out(wan2, 40001), lan(home2, 27830)}},
      {"the same LAN before IPv6", {v6_open, lan(home1, 27830)}, {my_lan, my_v6}, std::nullopt,
       {lan(home1, 27830), v6_open}},
      {"a global address in one of our prefixes is the same LAN",
       {out(wan2, 1), opened("2001:db8:1:1::77", 2)}, {my_v6}, std::nullopt,
       {opened("2001:db8:1:1::77", 2), out(wan2, 1)}},
      {"a unique-local address on our network", {v6_open, lan(*parse_ipv6("fd00:1::8"), 3)}, {my_v6, my_ula},
       std::nullopt, {lan(*parse_ipv6("fd00:1::8"), 3), v6_open}},
      {"no global address of our own: no IPv6 to try", {v6_open, v6_maybe, out(wan2, 5)}, {my_lan, my_ula, my_link},
       std::nullopt, {out(wan2, 5)}},
      {"IPv6 only on both sides", {v6_maybe}, {my_v6, my_link}, std::nullopt, {v6_maybe}},
      // Relayed: last of all, from anywhere, the relay's own network included.
      {"relayed after every other way", {relayed(wan1, 50123), lan(home2, 1), v6_open, out(wan2, 3)},
       {my_lan, my_v6}, wan1, {v6_open, out(wan2, 3), lan(home2, 1), relayed(wan1, 50123)}},
      {"relayed after the same LAN too", {relayed(home1, 50123), lan(home1, 2)}, {my_lan}, std::nullopt,
       {lan(home1, 2), relayed(home1, 50123)}},
      {"relayed on IPv6 without a global address of our own", {relayed(*parse_ipv6("2001:db8:9::1"), 7)},
       {my_lan}, std::nullopt, {relayed(*parse_ipv6("2001:db8:9::1"), 7)}},
      {"only relayed", {relayed(wan2, 50123)}, {}, std::nullopt, {relayed(wan2, 50123)}},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_order(c.peer, c.mine, c.my_outside), c.expected) << c.what;
}

TEST(ReachOrder, ListTextRoundTripsAndRejectsGarbage) {
  for (const auto& r : {lan(Ipv4{192, 168, 0, 2}, 27830), out(Ipv4{203, 0, 113, 9}, 65535),
                        lan(*parse_ipv6("fd00:2::2"), 27830), opened("2001:db8:2:2::2", 1),
                        unconfirmed("2400:4050:a1b2:c3d4:e5f6:7890:abcd:ef01", 27830),
                        relayed(Ipv4{61, 10, 0, 100}, 50123), relayed(*parse_ipv6("2001:db8:9::1"), 50123)}) {
    // Every kind, over both IPv4 and IPv6 where allowed, must decode back to the same entry it was
    // encoded from.
    auto back = decode(encode(r));
    ASSERT_TRUE(back) << encode(r);
    EXPECT_EQ(*back, r);
  }
  // Text form: a kind letter, then the address, in brackets for IPv6, then a colon and the port.
  EXPECT_EQ(encode(out(Ipv4{203, 0, 113, 9}, 40000)), "O203.0.113.9:40000");
  EXPECT_EQ(encode(opened("2001:db8:2:2::2", 27830)), "G[2001:db8:2:2::2]:27830");
  EXPECT_EQ(encode(unconfirmed("2001:db8:2:2::2", 27830)), "U[2001:db8:2:2::2]:27830");
  EXPECT_EQ(encode(lan(*parse_ipv6("fd00:2::2"), 27830)), "L[fd00:2::2]:27830");
  EXPECT_EQ(encode(relayed(Ipv4{61, 10, 0, 100}, 50123)), "R61.10.0.100:50123");
  EXPECT_EQ(encode(relayed(*parse_ipv6("2001:db8:9::1"), 50123)), "R[2001:db8:9::1]:50123");
  // The port must be 1 to 65535 and numeric; host names and extra colons fail. Each letter has its
  // own address range: O is IPv4 only, G and U take global IPv6 only, L takes IPv6 only as
  // unique-local, and R takes IPv4 or global IPv6.
  for (const char* bad :
       {"", "L", "X1.2.3.4:5", "L1.2.3.4", "L1.2.3.4:", "L1.2.3.4:0", "L1.2.3.4:65536", "L1.2.3.4:12a", "Lhost:80",
        "O1.2.3.4:123456", "L1.2.3.4:5:6",
        // IPv6: brackets needed, each kind its own range, no zones.
        "G2001:db8::5:80", "G[2001:db8::5]", "G[2001:db8::5]:", "G[2001:db8::5]:0", "G[2001:db8::5:80",
        "G1.2.3.4:80", "U1.2.3.4:80", "O[2001:db8::5]:80", "G[fd00::5]:80", "L[2001:db8::5]:80", "L[fe80::5]:80",
        "G[fe80::5%eth0]:80", "G[::ffff:1.2.3.4]:80", "G[ff02::1]:80", "G[[2001:db8::5]]:80", "G[]:80",
        // Relayed: an address and a port like the others, IPv6 global only.
        "R", "R61.10.0.100", "R61.10.0.100:0", "Rrelay.example.org:3478", "R[fd00::5]:80", "R[fe80::5]:80",
        "R2001:db8::5:80"})
    EXPECT_FALSE(decode(bad)) << bad;
}

TEST(ReachOrder, AListOfAnOlderLayoutReadsAsBeforeAndANewOneFitsItsFrame) {
  // An older client's list reads as it always did; the words an older
  // client does not know it skips.
  auto old_list = decode_list("O61.10.0.2:40001 L192.168.2.2:27830");
  EXPECT_EQ(old_list, (std::vector<Reachable>{out(Ipv4{61, 10, 0, 2}, 40001), lan(Ipv4{192, 168, 2, 2}, 27830)}));
  // The unknown Z word is skipped, so 3 of the 4 words come back.
  auto mixed = decode_list("O61.10.0.2:40001 G[2001:db8:2:2::2]:27830 Z[what]:1 L192.168.2.2:27830");
  EXPECT_EQ(mixed.size(), 3u);

  // A long list is cut at a whole entry, never inside one.
  std::vector<Reachable> many{out(Ipv4{61, 10, 0, 2}, 40001)};
  // Each unconfirmed entry is 48 characters (a 39-character address in brackets, with its letter
  // and port). If entries are joined by one space, as in the lists decoded above, the first entry
  // plus four of these take 212 characters. A fifth would reach 261, over 240, but the
  // 18-character LAN entry still fits at 231, so six entries come back.
  for (int i = 1; i <= 6; ++i) {
    std::string a = "2400:4050:a1b2:c3d4:e5f6:7890:abcd:ef0" + std::to_string(i);
    many.push_back(unconfirmed(a.c_str(), 27830));
  }
  many.push_back(lan(Ipv4{192, 168, 2, 2}, 27830));
  std::string text = encode_list(many, 240);
  EXPECT_LE(text.size(), 240u);
  auto back = decode_list(text);
  ASSERT_GE(back.size(), 5u);
  EXPECT_EQ(back.front(), many.front()) << "the first ones are kept";
  EXPECT_EQ(back.back(), many.back()) << "a short one after a long one that did not fit";
  for (const auto& r : back) EXPECT_NE(std::find(many.begin(), many.end(), r), many.end());
}

TEST(OwnReach, MappingThenIpv6ThenLan) {
  const auto machine = parse_interface_ipv6(
      "20010db80002000212345678abcdef01 02 40 00 01 eth0\n"   // temporary
      "20010db8000200020000000000000002 02 40 00 80 eth0\n"   // stable
      "fd000000000000020000000000000002 02 40 00 80 eth0\n"   // unique-local
      "fe800000000000000000000000000002 02 40 20 80 eth0\n");
  const std::vector<LocalNetwork> networks{{Ipv4{192, 168, 2, 2}, 24}, net6("2001:db8:2:2::2", 64)};
  MappingStatus s;
  s.reason = Reason::None;
  s.outside_address = "61.10.0.2";
  s.mapped = {{{Protocol::Tcp, 27830}, 40001}};
  // The router opened the temporary address (the one the system asks from).
  s.ipv6.state = Ipv6State::Opened;
  s.ipv6.address = "2001:db8:2:2:1234:5678:abcd:ef01";
  s.ipv6.addresses = {s.ipv6.address, "2001:db8:2:2::2"};
  // Order: the mapped outside port first, then the pinhole address the router opened, then the
  // router's other listed address unconfirmed, then the IPv4 LAN, then the machine's unique-local
  // address as LAN. The link-local address never appears. fd00:0:0:2:0:0:0:2 compresses its longer
  // zero run, giving fd00:0:0:2::2.
  EXPECT_EQ(own_reach(27830, s, networks, machine),
            (std::vector<Reachable>{out(Ipv4{61, 10, 0, 2}, 40001), opened("2001:db8:2:2:1234:5678:abcd:ef01", 27830),
                                    unconfirmed("2001:db8:2:2::2", 27830), lan(Ipv4{192, 168, 2, 2}, 27830),
                                    lan(*parse_ipv6("fd00:0:0:2::2"), 27830)}));
  // No pinhole (or no mapper at all): the machine's global addresses, stable
  // first, none confirmed; no mapping, no outside entry.
  MappingStatus off;
  off.reason = Reason::Off;
  // With the mapper off there is no outside entry, and the machine's global addresses appear
  // unconfirmed, stable before temporary.
  EXPECT_EQ(own_reach(27830, off, networks, machine),
            (std::vector<Reachable>{unconfirmed("2001:db8:2:2::2", 27830),
                                    unconfirmed("2001:db8:2:2:1234:5678:abcd:ef01", 27830),
                                    lan(Ipv4{192, 168, 2, 2}, 27830), lan(*parse_ipv6("fd00:0:0:2::2"), 27830)}));
  // Port 0 means no session, so nothing is offered.
  EXPECT_TRUE(own_reach(0, s, networks, machine).empty()) << "outside a session";
}

TEST(RouterAnswers, UpnpCodesMeanWhatTheProtocolSays) {
  using R = MapAnswer::Result;
  // 718 means the mapping is already taken and 725 means only permanent leases are allowed; -3 is
  // no answer, and other negative values are bad answers.
  const std::pair<int, R> cases[] = {{0, R::Granted},   {718, R::Taken},      {725, R::PermanentOnly},
                                     {606, R::Refused}, {728, R::Refused},    {402, R::Refused},
                                     {-3, R::NoAnswer}, {-1, R::BadAnswer},   {-5, R::BadAnswer}};
  for (auto [code, result] : cases) EXPECT_EQ(upnp_add_result(code), result) << code;
}

TEST(RouterAnswers, PinholeAnswersAreCheckedBeforeTheyCount) {
  using R = PinholeAnswer::Result;
  struct Case {
    int code;
    const char* unique_id;
    R result;
    std::uint16_t id;
  };
  // On success the unique id must be plain decimal 0 to 65535, with no sign, space or excess
  // length, or the answer counts as bad. An error code is Refused whatever id comes with it,
  // except 702 (firewall off) and 704 (expired).
  const Case cases[] = {
      {0, "7", R::Opened, 7},         {0, "65535", R::Opened, 65535}, {0, "0", R::Opened, 0},
      // A sound router always names the pinhole: garbage shows here.
      {0, "", R::BadAnswer, 0},       {0, "65536", R::BadAnswer, 0},  {0, "12a", R::BadAnswer, 0},
      {0, "-1", R::BadAnswer, 0},     {0, " 7", R::BadAnswer, 0},     {0, "1234567", R::BadAnswer, 0},
      {606, "", R::Refused, 0},       {701, "", R::Refused, 0},       {703, "", R::Refused, 0},
      {402, "", R::Refused, 0},       {606, "9", R::Refused, 0},      {702, "", R::FirewallOff, 0},
      {704, "", R::Expired, 0},       {-3, "", R::NoAnswer, 0},       {-1, "", R::BadAnswer, 0},
      {-5, "", R::BadAnswer, 0},
  };
  for (const auto& c : cases) {
    auto a = upnp_add_pinhole_answer(c.code, c.unique_id);
    EXPECT_EQ(a.result, c.result) << c.code << " \"" << c.unique_id << '"';
    EXPECT_EQ(a.id, c.id) << c.code << " \"" << c.unique_id << '"';
  }
  // An update's answer names nothing: its code says it all.
  EXPECT_EQ(upnp_pinhole_result(0), R::Opened);
  EXPECT_EQ(upnp_pinhole_result(704), R::Expired);
}

TEST(RouterAnswers, NatPmpAnswerMustMatchTheRequest) {
  using R = MapAnswer::Result;
  // Granted only when the second port equals the first and both the external port and the lease
  // are nonzero; a lease of 1800 becomes 1800 seconds.
  auto ok = natpmp_answer(27830, 27830, 40000, 1800);
  EXPECT_EQ(ok.result, R::Granted);
  EXPECT_EQ(ok.external_port, 40000);
  EXPECT_EQ(ok.lease, std::chrono::seconds(1800));
  EXPECT_EQ(natpmp_answer(27830, 27831, 40000, 1800).result, R::BadAnswer);  // someone else's port
  EXPECT_EQ(natpmp_answer(27830, 27830, 0, 1800).result, R::BadAnswer);
  EXPECT_EQ(natpmp_answer(27830, 27830, 40000, 0).result, R::BadAnswer);
}

}  // namespace
}  // namespace tarvik::portmap
