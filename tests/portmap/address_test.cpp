// SPDX-License-Identifier: GPL-3.0-or-later
// Outside addresses judged, the order peers are tried in, and the text the
// address list travels in.
#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(classify(c.text), c.kind) << '"' << c.text << '"';
}

TEST(OutsideAddress, SameNetworkHonoursThePrefix) {
  Ipv4 a{192, 168, 1, 10}, b{192, 168, 1, 200}, c{192, 168, 2, 10};
  EXPECT_TRUE(same_network(a, b, 24));
  EXPECT_FALSE(same_network(a, c, 24));
  EXPECT_TRUE(same_network(a, c, 16));
  EXPECT_FALSE(same_network(a, b, 32));
  EXPECT_TRUE(same_network(a, Ipv4{1, 2, 3, 4}, 0));
}

Reachable lan(Ipv4 a, std::uint16_t port) { return {Reachable::Kind::Lan, a, port}; }
Reachable out(Ipv4 a, std::uint16_t port) { return {Reachable::Kind::Outside, a, port}; }

struct OrderCase {
  const char* what;
  std::vector<Reachable> peer;
  std::vector<LocalNetwork> mine;
  std::optional<Ipv4> my_outside;
  std::vector<Reachable> expected;
};

TEST(ReachOrder, LanFirstOnOneNetworkOutsideFirstOtherwise) {
  const Ipv4 home1{192, 168, 1, 20}, home2{192, 168, 2, 30}, wan1{203, 0, 113, 1}, wan2{198, 51, 100, 2};
  const OrderCase cases[] = {
      {"same LAN", {out(wan1, 40000), lan(home1, 27830)}, {{{192, 168, 1, 5}, 24}}, wan1,
       {lan(home1, 27830), out(wan1, 40000)}},
      {"other home", {out(wan2, 40001), lan(home2, 27830)}, {{{192, 168, 1, 5}, 24}}, wan1,
       {out(wan2, 40001), lan(home2, 27830)}},
      {"behind the same router, LAN unknown to us", {lan(Ipv4{10, 9, 0, 2}, 5), out(wan1, 6)}, {}, wan1,
       {lan(Ipv4{10, 9, 0, 2}, 5), out(wan1, 6)}},
      {"near LAN before far LAN", {lan(home2, 1), lan(home1, 2), out(wan2, 3)}, {{{192, 168, 1, 5}, 24}},
       std::nullopt, {lan(home1, 2), lan(home2, 1), out(wan2, 3)}},
      {"no outside address known", {lan(home2, 7)}, {{{192, 168, 1, 5}, 24}}, std::nullopt, {lan(home2, 7)}},
      {"port 0 and repeats dropped", {out(wan2, 0), out(wan2, 9), out(wan2, 9)}, {}, std::nullopt,
       {out(wan2, 9)}},
      {"nothing to try", {}, {{{192, 168, 1, 5}, 24}}, wan1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_order(c.peer, c.mine, c.my_outside), c.expected) << c.what;
}

TEST(ReachOrder, ListTextRoundTripsAndRejectsGarbage) {
  for (const auto& r : {lan(Ipv4{192, 168, 0, 2}, 27830), out(Ipv4{203, 0, 113, 9}, 65535)}) {
    auto back = decode(encode(r));
    ASSERT_TRUE(back) << encode(r);
    EXPECT_EQ(*back, r);
  }
  EXPECT_EQ(encode(out(Ipv4{203, 0, 113, 9}, 40000)), "O203.0.113.9:40000");
  for (const char* bad : {"", "L", "X1.2.3.4:5", "L1.2.3.4", "L1.2.3.4:", "L1.2.3.4:0", "L1.2.3.4:65536",
                          "L1.2.3.4:12a", "Lhost:80", "O1.2.3.4:123456", "L1.2.3.4:5:6"})
    EXPECT_FALSE(decode(bad)) << bad;
}

TEST(RouterAnswers, UpnpCodesMeanWhatTheProtocolSays) {
  using R = MapAnswer::Result;
  const std::pair<int, R> cases[] = {{0, R::Granted},   {718, R::Taken},      {725, R::PermanentOnly},
                                     {606, R::Refused}, {728, R::Refused},    {402, R::Refused},
                                     {-3, R::NoAnswer}, {-1, R::BadAnswer},   {-5, R::BadAnswer}};
  for (auto [code, result] : cases) EXPECT_EQ(upnp_add_result(code), result) << code;
}

TEST(RouterAnswers, NatPmpAnswerMustMatchTheRequest) {
  using R = MapAnswer::Result;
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
