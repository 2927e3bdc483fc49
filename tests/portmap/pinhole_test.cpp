// SPDX-License-Identifier: GPL-3.0-or-later
// The pinhole logic against a scripted IPv6 firewall, with the time and this
// machine's addresses passed in.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "portmap/pinholes.h"

namespace tarvik::portmap {
namespace {

using namespace std::chrono_literals;
using R = PinholeAnswer::Result;

// A firewall that keeps its pinholes like a real one (each with its address,
// port and the end of its lease) and answers from a script when one is given.
struct FakeFirewall : Ipv6Firewall {
  struct Table {
    struct Entry {
      std::string address;
      Wanted wanted;
    };
    std::map<std::uint16_t, Entry> pinholes;
    std::uint16_t next_id = 7;
    std::string source = "2001:db8:2:2::2";  // where our requests come from
    bool gone = false;
    std::deque<R> open_script, renew_script;
    int opens = 0, renews = 0, closes = 0;
    std::chrono::seconds last_lease{0};
  };
  explicit FakeFirewall(Table& t) : t(t) {}
  std::string own_address() override { return t.gone ? "" : t.source; }
  PinholeAnswer open(Protocol p, const std::string& address, std::uint16_t port, std::chrono::seconds lease) override {
    ++t.opens;
    t.last_lease = lease;
    if (t.gone) return {};
    R r = R::Opened;
    if (!t.open_script.empty()) {
      r = t.open_script.front();
      t.open_script.pop_front();
    } else if (address != t.source || port < 1024) {
      r = R::Refused;  // as a real router: only the asking address, only high ports
    }
    if (r != R::Opened) return {r, 0};
    std::uint16_t id = t.next_id++;
    t.pinholes[id] = {address, {p, port}};
    return {R::Opened, id};
  }
  PinholeAnswer renew(std::uint16_t id, std::chrono::seconds lease) override {
    ++t.renews;
    t.last_lease = lease;
    if (t.gone) return {};
    R r = t.pinholes.count(id) ? R::Opened : R::Expired;
    if (!t.renew_script.empty()) {
      r = t.renew_script.front();
      t.renew_script.pop_front();
    }
    return {r, id};
  }
  bool close(std::uint16_t id) override {
    ++t.closes;
    return !t.gone && t.pinholes.erase(id) > 0;
  }
  Table& t;
};

struct FakeFinder : Ipv6FirewallFinder {
  FakeFirewall::Table table;
  bool present = true;
  int searches = 0;
  std::unique_ptr<Ipv6Firewall> find(std::chrono::milliseconds) override {
    ++searches;
    if (!present) return nullptr;
    return std::make_unique<FakeFirewall>(table);
  }
};

LocalIpv6 address(const char* text, bool temporary = false) {
  LocalIpv6 a;
  a.address = *parse_ipv6(text);
  a.interface_name = "eth0";
  a.temporary = temporary;
  return a;
}

// A machine whose addresses the test changes between steps.
struct Machine {
  std::vector<LocalIpv6> addresses = {address("fe80::2"), address("2001:db8:2:2::2")};
  PinholeEngine::AddressSource source() {
    return [this] { return addresses; };
  }
};

const Wanted kSession{Protocol::Tcp, 27830};
const Wanted kSearch{Protocol::Udp, 27830};
const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(PinholeEngine, OpensTheAskingAddressAndRenewsBeforeTheLeaseEnds) {
  FakeFinder f;
  Machine m;
  PinholeEngine e(f, m.source());
  EXPECT_EQ(e.status().state, Ipv6State::Searching);
  e.want({kSession, kSearch});
  EXPECT_EQ(e.step(t0), t0 + 10s) << "the addresses are looked at again";
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  EXPECT_EQ(e.status().address, "2001:db8:2:2::2");
  EXPECT_EQ(f.table.pinholes.size(), 2u);
  EXPECT_EQ(f.table.last_lease, 3600s);

  // Address checks ask the router nothing; the half-time renews both.
  e.step(t0 + 29min);
  EXPECT_EQ(f.table.renews, 0);
  e.step(t0 + 30min);
  EXPECT_EQ(f.table.renews, 2);
  EXPECT_EQ(f.table.opens, 2);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  EXPECT_EQ(f.searches, 1);
}

TEST(PinholeEngine, ThePinholeGoesToTheAddressTheRequestsComeFrom) {
  // The system sends from its temporary address: that is the one the router
  // can open, and the one to give first; the stable one follows.
  FakeFinder f;
  f.table.source = "2001:db8:2:2:aaaa::9";
  Machine m;
  m.addresses = {address("2001:db8:2:2:aaaa::9", true), address("2001:db8:2:2::2")};
  PinholeEngine e(f, m.source());
  e.want({kSession});
  e.step(t0);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  EXPECT_EQ(e.status().address, "2001:db8:2:2:aaaa::9");
  EXPECT_EQ(e.status().addresses, (std::vector<std::string>{"2001:db8:2:2:aaaa::9", "2001:db8:2:2::2"}));

  // Without the router's word the stable one is the one to give.
  f.table.open_script = {R::Refused};
  PinholeEngine refused(f, m.source());
  refused.want({kSession});
  refused.step(t0);
  EXPECT_EQ(refused.status().state, Ipv6State::NotConfirmed);
  EXPECT_EQ(refused.status().address, "2001:db8:2:2::2");
}

struct AnswerCase {
  const char* what;
  std::deque<R> open_script;
  Ipv6State state;
  Reason reason;
};

TEST(PinholeEngine, WhatTheRouterSaysEndsInAPinholeOrAReason) {
  const AnswerCase cases[] = {
      {"refused", {R::Refused}, Ipv6State::NotConfirmed, Reason::Refused},
      {"garbage", {R::BadAnswer}, Ipv6State::NotConfirmed, Reason::BadAnswer},
      {"expired to an add", {R::Expired}, Ipv6State::NotConfirmed, Reason::BadAnswer},
      {"gone in the middle", {R::NoAnswer}, Ipv6State::NotConfirmed, Reason::RouterGone},
      {"firewall off: everything comes in", {R::FirewallOff}, Ipv6State::Opened, Reason::None},
  };
  for (const auto& c : cases) {
    FakeFinder f;
    f.table.open_script = c.open_script;
    Machine m;
    PinholeEngine e(f, m.source());
    e.want({kSession});
    Clock::time_point next = e.step(t0);
    EXPECT_EQ(e.status().state, c.state) << c.what;
    EXPECT_EQ(e.status().reason, c.reason) << c.what;
    EXPECT_EQ(e.status().address, "2001:db8:2:2::2") << c.what << ": the address is given all the same";
    EXPECT_TRUE(f.table.pinholes.empty()) << c.what;
    if (c.state == Ipv6State::NotConfirmed) {
      EXPECT_EQ(next, t0 + 10s) << c.what;
      const int opens = f.table.opens;
      e.step(next);
      EXPECT_EQ(f.table.opens, opens) << c.what << ": not asked again at once";
      // Asked again after a while: this time it works.
      e.step(t0 + 60s);
      EXPECT_EQ(e.status().state, Ipv6State::Opened) << c.what;
    }
  }
}

TEST(PinholeEngine, NoFirewallControlLeavesTheAddressNotConfirmed) {
  FakeFinder f;
  f.present = false;
  Machine m;
  PinholeEngine e(f, m.source());
  e.want({kSession});
  e.step(t0);
  EXPECT_EQ(e.status().state, Ipv6State::NotConfirmed);
  EXPECT_EQ(e.status().reason, Reason::NoRouter);
  EXPECT_EQ(e.status().address, "2001:db8:2:2::2");
  e.step(t0 + 100s);
  EXPECT_EQ(f.searches, 1) << "searched for again only after a while";
  EXPECT_EQ(e.status().reason, Reason::NoRouter);
  f.present = true;
  e.step(t0 + 300s);
  EXPECT_EQ(f.searches, 2);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
}

TEST(PinholeEngine, ALeaseThatRunsOutOrIsForgottenIsAskedForAnew) {
  FakeFinder f;
  Machine m;
  PinholeEngine e(f, m.source());
  e.want({kSession});
  e.step(t0);
  ASSERT_EQ(f.table.pinholes.size(), 1u);

  // The router forgot it (restarted, say): the renewal finds none, and a new
  // one is opened at once.
  f.table.pinholes.clear();
  e.step(t0 + 30min);
  EXPECT_EQ(f.table.pinholes.size(), 1u);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);

  // Renewals refused: it stays open until its lease ends, then it is gone.
  const Clock::time_point opened = t0 + 30min;
  f.table.renew_script = {R::Refused, R::Refused, R::Refused, R::Refused};
  f.table.open_script = {R::Refused};
  e.step(opened + 30min);
  EXPECT_EQ(e.status().state, Ipv6State::Opened) << "its lease still runs";
  e.step(opened + 59min);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  e.step(opened + 60min);
  EXPECT_EQ(e.status().state, Ipv6State::NotConfirmed) << "the lease ran out";
  EXPECT_EQ(e.status().reason, Reason::Refused);

  // A machine that slept past the end of its lease asks for a new one.
  PinholeEngine sleeper(f, m.source());
  sleeper.want({kSession});
  sleeper.step(t0);
  int opens = f.table.opens;
  sleeper.step(t0 + 5h);
  EXPECT_EQ(f.table.opens, opens + 1);
  EXPECT_EQ(sleeper.status().state, Ipv6State::Opened);
}

TEST(PinholeEngine, ANewPrefixMovesThePinholesAndAVanishedOneEndsThem) {
  FakeFinder f;
  Machine m;
  PinholeEngine e(f, m.source());
  e.want({kSession});
  e.step(t0);
  ASSERT_EQ(f.table.pinholes.begin()->second.address, "2001:db8:2:2::2");

  // The provider hands out a new prefix: the old address is given up, the
  // requests come from the new one.
  m.addresses = {address("2001:db8:9:2::2"), address("2001:db8:2:2::2")};
  m.addresses[1].deprecated = true;
  f.table.source = "2001:db8:9:2::2";
  e.step(t0 + 10s);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  EXPECT_EQ(e.status().address, "2001:db8:9:2::2");
  EXPECT_EQ(e.status().addresses, std::vector<std::string>{"2001:db8:9:2::2"});
  ASSERT_EQ(f.table.pinholes.size(), 1u) << "the old pinhole was closed";
  EXPECT_EQ(f.table.pinholes.begin()->second.address, "2001:db8:9:2::2");

  // The IPv6 link goes away altogether.
  m.addresses = {address("fe80::2")};
  e.step(t0 + 20s);
  EXPECT_EQ(e.status().state, Ipv6State::NoAddress);
  EXPECT_TRUE(e.status().address.empty());
  EXPECT_TRUE(f.table.pinholes.empty());

  // It comes back: the router is searched for afresh.
  m.addresses = {address("2001:db8:9:2::2")};
  e.step(t0 + 30s);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  EXPECT_EQ(f.searches, 2);
}

TEST(PinholeEngine, WhatNoRouterCouldOpenIsNotAsked) {
  // A port below 1024 is not asked for at all.
  FakeFinder f;
  Machine m;
  PinholeEngine low(f, m.source());
  low.want({{Protocol::Tcp, 80}});
  low.step(t0);
  EXPECT_EQ(low.status().state, Ipv6State::NotConfirmed);
  EXPECT_EQ(low.status().reason, Reason::Refused);
  EXPECT_EQ(f.table.opens, 0);

  // Requests that reach the router from a unique-local address could open
  // only that one.
  f.table.source = "fd00:2::2";
  m.addresses.push_back(address("fd00:2::2"));
  PinholeEngine local(f, m.source());
  local.want({kSession});
  local.step(t0);
  EXPECT_EQ(local.status().state, Ipv6State::NotConfirmed);
  EXPECT_EQ(local.status().address, "2001:db8:2:2::2");
  EXPECT_EQ(f.table.opens, 0);

  // Without a global address there is nothing to give, whatever the router.
  FakeFinder untouched;
  Machine none;
  none.addresses = {address("fe80::2"), address("fd00:2::2")};
  PinholeEngine nothing(untouched, none.source());
  nothing.want({kSession});
  nothing.step(t0);
  EXPECT_EQ(nothing.status().state, Ipv6State::NoAddress);
  EXPECT_EQ(untouched.searches, 0) << "no router searched for";
}

TEST(PinholeEngine, ARouterThatVanishesIsLostThenFoundAgain) {
  FakeFinder f;
  Machine m;
  PinholeEngine e(f, m.source());
  e.want({kSession});
  e.step(t0);
  f.table.gone = true;
  e.step(t0 + 30min);
  EXPECT_EQ(e.status().state, Ipv6State::NotConfirmed);
  EXPECT_EQ(e.status().reason, Reason::RouterGone);
  f.table.gone = false;
  f.table.pinholes.clear();
  e.step(t0 + 31min);
  EXPECT_EQ(e.status().state, Ipv6State::Opened);
  EXPECT_EQ(f.searches, 2);
}

TEST(PinholeEngine, PortsNoLongerWantedAndReleaseAllAreClosed) {
  FakeFinder f;
  Machine m;
  PinholeEngine e(f, m.source());
  e.want({kSession, kSearch});
  e.step(t0);
  ASSERT_EQ(f.table.pinholes.size(), 2u);
  e.want({kSession});
  e.step(t0 + 1s);
  EXPECT_EQ(f.table.pinholes.size(), 1u);
  EXPECT_EQ(f.table.pinholes.begin()->second.wanted, kSession);
  e.release_all();
  EXPECT_TRUE(f.table.pinholes.empty());
  EXPECT_NE(e.status().state, Ipv6State::Opened);
}

}  // namespace
}  // namespace tarvik::portmap
