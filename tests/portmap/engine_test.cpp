// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping logic against a scripted router, with the time passed in.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <thread>

#include "portmap/mapper.h"

namespace tarvik::portmap {
namespace {

using namespace std::chrono_literals;
using R = MapAnswer::Result;

// A router that keeps a table of mappings like a real one and answers from
// a script when one is given.
struct FakeRouter : Router {
  // Shared state of one scripted router. FakeFinder owns it and every FakeRouter it hands out
  // refers to it, so a test steers and inspects the same table across searches and router objects.
  struct Table {
    // A Granted add overwrites the entry with the same (protocol, external) key, so renewing a
    // port leaves the entry count unchanged.
    std::map<std::pair<Protocol, std::uint16_t>, std::uint16_t> entries;  // (protocol, external) -> internal
    // Ports for which the fake answers Taken, consulted only while the script is empty.
    std::set<std::uint16_t> taken_by_others;
    // Counts every add call, including refused ones and those made while gone; tests compare it to
    // tell whether the engine asked the router at all.
    int adds = 0;
    // While true, the outside address is an empty answer, every add returns a default MapAnswer
    // and every remove returns false.
    bool gone = false;
    std::deque<R> script;  // answers to give before the table's own
    std::string outside = "203.0.113.1";
    // A count of zero or more replaces the asked lease in granted answers. For example, 120s makes
    // the engine renew after 60s.
    std::chrono::seconds granted_lease{-1};  // -1: what was asked
  };
  // Holds only a reference, so the Table must outlive the router. Here that is the finder's member
  // or the SlowSearch.
  explicit FakeRouter(Table& t) : t(t) {}
  const char* kind() const override { return "UPnP"; }
  std::string lan_address() const override { return "192.168.1.20"; }
  AddressAnswer outside_address() override {
    if (t.gone) return {};
    return {true, t.outside};
  }
  // Checks run in order: gone, then a scripted answer, then taken_by_others. A scripted Granted
  // falls through and records the entry like an unscripted grant.
  MapAnswer add(Protocol p, std::uint16_t internal, std::uint16_t external, std::chrono::seconds lease) override {
    ++t.adds;
    MapAnswer a;
    if (t.gone) return a;
    if (!t.script.empty()) {
      a.result = t.script.front();
      t.script.pop_front();
      if (a.result != R::Granted) return a;
    } else if (t.taken_by_others.count(external)) {
      a.result = R::Taken;
      return a;
    }
    a.result = R::Granted;
    a.external_port = external;
    a.lease = t.granted_lease.count() >= 0 ? t.granted_lease : lease;
    t.entries[{p, external}] = internal;
    return a;
  }
  bool remove(Protocol p, std::uint16_t, std::uint16_t external) override {
    if (t.gone) return false;
    return t.entries.erase({p, external}) > 0;
  }
  Table& t;
};

// Each find builds a new FakeRouter over the same table, so a router found again still sees
// earlier mappings; searches counts the calls.
struct FakeFinder : RouterFinder {
  FakeRouter::Table table;
  bool present = true;
  int searches = 0;
  std::unique_ptr<Router> find(std::chrono::milliseconds) override {
    ++searches;
    if (!present) return nullptr;
    return std::make_unique<FakeRouter>(table);
  }
};

// The two wanted ports use different protocols. The fake keys entries by protocol too, so both can
// be held at once.
const Wanted kSession{Protocol::Tcp, 27830};
const Wanted kSearch{Protocol::Udp, 27831};
// A fixed instant far from the clock's epoch. Every time in these tests is an exact offset from
// it, and no real clock is read.
const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(MappingEngine, MapsWantedPortsAndRenewsAtHalfTheLease) {
  FakeFinder f;
  MappingEngine e(f);
  EXPECT_EQ(e.status().reason, Reason::Searching);
  e.want({kSession, kSearch});
  // With a router present, one step both searches and maps; the returned time is when the engine
  // wants its next step.
  Clock::time_point next = e.step(t0);
  EXPECT_EQ(e.status().reason, Reason::None);
  EXPECT_EQ(e.status().outside_address, "203.0.113.1");
  EXPECT_EQ(e.status().external_of(kSession), 27830);
  EXPECT_EQ(e.status().external_of(kSearch), 27831);
  EXPECT_EQ(f.table.entries.size(), 2u);
  // The fake grants the lease the engine asked for, and the next step comes at half of it. For a
  // 3600s lease that is the 30 minutes expected here.
  EXPECT_EQ(next, t0 + 30min);
  int adds = f.table.adds;

  // Early calls ask nothing; the half-time renews both.
  EXPECT_EQ(e.step(t0 + 29min), t0 + 30min);
  // A step before the renewal time makes no add call.
  EXPECT_EQ(f.table.adds, adds);
  // The renewal makes one add per wanted port (two), and the next wake is again half a lease
  // later.
  EXPECT_EQ(e.step(t0 + 30min), t0 + 60min);
  EXPECT_EQ(f.table.adds, adds + 2);
  EXPECT_EQ(e.status().external_of(kSession), 27830);
  // Renewals reuse the router found at t0 instead of searching again.
  EXPECT_EQ(f.searches, 1);
}

TEST(MappingEngine, AShorterGrantedLeaseIsRenewedAtItsOwnHalf) {
  FakeFinder f;
  f.table.granted_lease = 120s;
  MappingEngine e(f);
  e.want({kSession});
  // Half of the granted 120s is 60s.
  EXPECT_EQ(e.step(t0), t0 + 60s);
  f.table.granted_lease = 4s;  // a silly router: not asked again every instant
  // Half of a 4s grant would be 2s. The test expects 10s instead, the lower bound shown as
  // renewal_time's last argument.
  EXPECT_EQ(e.step(t0 + 60s), t0 + 70s);
}

TEST(MappingEngine, RenewalTime) {
  // Half of 3600s is 1800s; a zero lease gets the 1800s argument; half of 6s is 3s, raised to the
  // 10s bound.
  EXPECT_EQ(renewal_time(t0, 3600s, 1800s, 10s), t0 + 1800s);
  EXPECT_EQ(renewal_time(t0, 0s, 1800s, 10s), t0 + 1800s);  // permanent: checked all the same
  EXPECT_EQ(renewal_time(t0, 6s, 1800s, 10s), t0 + 10s);
}

// With 27830 to 27832 taken, the test expects 27833, the first free port counting upward.
TEST(MappingEngine, ATakenPortMakesItTryTheNextOnes) {
  FakeFinder f;
  f.table.taken_by_others = {27830, 27831, 27832};
  MappingEngine e(f);
  e.want({kSession});
  e.step(t0);
  EXPECT_EQ(e.status().reason, Reason::None);
  EXPECT_EQ(e.status().external_of(kSession), 27833);
  // Renewal keeps the port it got.
  e.step(t0 + 30min);
  EXPECT_EQ(e.status().external_of(kSession), 27833);
  // The renewal re-adds under the same key, so the table still holds one entry.
  EXPECT_EQ(f.table.entries.size(), 1u);
}

TEST(MappingEngine, EveryPortTakenIsARefusal) {
  FakeFinder f;
  // Twenty consecutive ports taken, 27830 to 27849. The expected Refused and 60s retry show the
  // upward search stops within them.
  for (std::uint16_t p = 27830; p < 27830 + 20; ++p) f.table.taken_by_others.insert(p);
  MappingEngine e(f);
  e.want({kSession});
  EXPECT_EQ(e.step(t0), t0 + 60s);
  EXPECT_EQ(e.status().reason, Reason::Refused);
  EXPECT_TRUE(e.status().mapped.empty());
}

// One scripted router behaviour, and the outcome expected after a single step.
struct FailureCase {
  const char* what;
  std::deque<R> script;
  std::string outside;
  Reason reason;
  // Whether a mapping is expected both in the status and in the router's table.
  bool mapped;
};

// One PermanentOnly followed by an empty script is granted; two in a row end in Refused. The other
// rows vary only the outside address, with no add made.
TEST(MappingEngine, WhatTheRouterSaysEndsInAMappingOrAReason) {
  const FailureCase cases[] = {
      {"refused", {R::Refused}, "203.0.113.1", Reason::Refused, false},
      {"garbage answer", {R::BadAnswer}, "203.0.113.1", Reason::BadAnswer, false},
      {"gone in the middle", {R::NoAnswer}, "203.0.113.1", Reason::RouterGone, false},
      {"permanent leases only", {R::PermanentOnly}, "203.0.113.1", Reason::None, true},
      {"permanent only, then refused", {R::PermanentOnly, R::PermanentOnly}, "203.0.113.1", Reason::Refused,
       false},
      {"provider's translation", {}, "100.64.3.4", Reason::SharedOutside, false},
      {"private outside address", {}, "192.168.0.2", Reason::SharedOutside, false},
      {"outside address not an address", {}, "not-an-ip", Reason::BadAnswer, false},
      {"no outside address", {}, "", Reason::BadAnswer, false},
      {"loopback outside address", {}, "127.0.0.1", Reason::BadAnswer, false},
  };
  // A fresh finder and engine for each case, so no script or table carries over.
  for (const auto& c : cases) {
    FakeFinder f;
    f.table.script = c.script;
    f.table.outside = c.outside;
    MappingEngine e(f);
    e.want({kSession});
    e.step(t0);
    EXPECT_EQ(e.status().reason, c.reason) << c.what;
    EXPECT_EQ(!e.status().mapped.empty(), c.mapped) << c.what;
    // Checking the router's table as well catches a mapping left on the router while the status
    // reports none.
    EXPECT_EQ(!f.table.entries.empty(), c.mapped) << c.what;
  }
}

TEST(MappingEngine, SharedOutsideAddressIsShownButNothingMapped) {
  FakeFinder f;
  f.table.outside = "100.64.3.4";
  MappingEngine e(f);
  e.want({kSession});
  e.step(t0);
  EXPECT_EQ(e.status().outside_address, "100.64.3.4");
  // No add was made for this outside address, yet the address itself is reported.
  EXPECT_EQ(f.table.adds, 0);
  // The provider hands out a public address later: mapped at the next check.
  f.table.outside = "198.51.100.7";
  // A step 60s later, the interval the refusal test expects for a retry, picks up the new address
  // and maps.
  e.step(t0 + 60s);
  EXPECT_EQ(e.status().reason, Reason::None);
  EXPECT_EQ(e.status().outside_address, "198.51.100.7");
}

TEST(MappingEngine, NoRouterIsSearchedForAgainLater) {
  FakeFinder f;
  f.present = false;
  MappingEngine e(f);
  e.want({kSession});
  // With no router found, the engine asks to be stepped again 300s later.
  EXPECT_EQ(e.step(t0), t0 + 300s);
  EXPECT_EQ(e.status().reason, Reason::NoRouter);
  e.step(t0 + 100s);
  // The early step at 100s did not search again.
  EXPECT_EQ(f.searches, 1);
  f.present = true;
  e.step(t0 + 300s);
  EXPECT_EQ(f.searches, 2);
  EXPECT_EQ(e.status().reason, Reason::None);
  EXPECT_EQ(e.status().router_kind, "UPnP");
}

TEST(MappingEngine, ARouterThatVanishesIsLostThenFoundAgain) {
  FakeFinder f;
  MappingEngine e(f);
  e.want({kSession});
  e.step(t0);
  ASSERT_EQ(e.status().reason, Reason::None);
  f.table.gone = true;
  // While gone, the renewal's add fails, which the engine reports as the router gone.
  Clock::time_point next = e.step(t0 + 30min);
  EXPECT_EQ(e.status().reason, Reason::RouterGone);
  EXPECT_TRUE(e.status().mapped.empty());
  EXPECT_TRUE(e.status().outside_address.empty());
  // The lost router is retried one minute later.
  EXPECT_EQ(next, t0 + 31min);
  f.table.gone = false;
  e.step(next);
  EXPECT_EQ(e.status().reason, Reason::None);
  // Finding it again takes a second search.
  EXPECT_EQ(f.searches, 2);
}

TEST(MappingEngine, PortsNoLongerWantedAndReleaseAllAreRemoved) {
  FakeFinder f;
  MappingEngine e(f);
  e.want({kSession, kSearch});
  e.step(t0);
  ASSERT_EQ(f.table.entries.size(), 2u);
  e.want({kSession});
  // A smaller want takes effect at the next step, which removes the dropped port from the router.
  e.step(t0 + 1s);
  EXPECT_EQ(f.table.entries.size(), 1u);
  EXPECT_EQ(e.status().external_of(kSearch), 0);
  // release_all removes the remaining mapping without waiting for a step.
  e.release_all();
  EXPECT_TRUE(f.table.entries.empty());
  EXPECT_TRUE(e.status().mapped.empty());
}

TEST(PortMapper, WorksOnItsOwnThreadAndCleansUpOnExit) {
  auto finder = std::make_unique<FakeFinder>();
  FakeFinder* f = finder.get();
  std::mutex m;
  std::condition_variable cv;
  int changes = 0;
  {
    // The callback takes the test's mutex before counting and notifying, so no change is lost
    // between the predicate check and the wait.
    PortMapper mapper(std::move(finder), nullptr, {}, [&] {
      std::lock_guard lock(m);
      ++changes;
      cv.notify_all();
    });
    mapper.want({kSession});
    std::unique_lock lock(m);
    // The predicate reads the mapper's status; if nothing is mapped within 10s, the test fails
    // instead of hanging.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return mapper.status().external_of(kSession) != 0; }));
    EXPECT_EQ(mapper.status().reason, Reason::None);
    EXPECT_EQ(f->table.entries.size(), 1u);
  }
  // Leaving the block destroyed the mapper; by then the test expects the router's mapping removed.
  EXPECT_GE(changes, 1);
  EXPECT_TRUE(f->table.entries.empty());
}

// A router search that lasts until the test lets it end, the way a search
// on a network without a router waits out its whole time.
struct SlowSearch {
  // Shared through a shared_ptr by the test, the finder and the callback, so it outlives the
  // mapper.
  std::mutex m;
  std::condition_variable cv;
  bool started = false, let_end = false, ended = false;
  int changes_after_end = 0;  // calls of on_change once the mapper is gone
  // Set by the test under the mutex right after the mapper is destroyed.
  bool mapper_gone = false;
  FakeRouter::Table table;
};
struct SlowFinder : RouterFinder {
  explicit SlowFinder(std::shared_ptr<SlowSearch> s) : s(std::move(s)) {}
  std::unique_ptr<Router> find(std::chrono::milliseconds) override {
    std::unique_lock lock(s->m);
    s->started = true;
    s->cv.notify_all();
    // Blocks until the test lets it end, or for 20s, longer than any wait in the test.
    s->cv.wait_for(lock, 20s, [&] { return s->let_end; });
    s->ended = true;
    s->cv.notify_all();
    return std::make_unique<FakeRouter>(s->table);  // a router answers, too late
  }
  std::shared_ptr<SlowSearch> s;
};

// Ending while the router is still being searched for: the end does not
// wait for the search (nothing is mapped yet); the search, once over, maps
// nothing and tells nobody.
TEST(PortMapper, EndingDuringTheRouterSearchDoesNotWaitForIt) {
  // A shared_ptr, so its use count later shows whether the mapper's thread still holds the finder.
  auto search = std::make_shared<SlowSearch>();
  auto mapper = std::make_unique<PortMapper>(std::make_unique<SlowFinder>(search), nullptr, MapperTimes{}, [search] {
    std::lock_guard lock(search->m);
    if (search->mapper_gone) ++search->changes_after_end;
  });
  mapper->want({kSession});
  {
    std::unique_lock lock(search->m);
    // Waits until find has started, so the reset below happens in the middle of the search.
    ASSERT_TRUE(search->cv.wait_for(lock, 10s, [&] { return search->started; }));
  }
  // Destroys the mapper while find is still blocked on its thread.
  mapper.reset();
  {
    std::lock_guard lock(search->m);
    // Had destruction waited for the search, the reset would have returned only after the 20s
    // timeout, with ended already true.
    EXPECT_FALSE(search->ended) << "the end waited for the search";
    search->mapper_gone = true;
    // Both flags are set under the mutex before notifying, so the late search already sees
    // mapper_gone.
    search->let_end = true;
  }
  search->cv.notify_all();
  {
    std::unique_lock lock(search->m);
    ASSERT_TRUE(search->cv.wait_for(lock, 10s, [&] { return search->ended; }));
  }
  // The mapper's thread ends on its own and lets go of the finder.
  for (int i = 0; i < 1000 && search.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(search.use_count(), 1) << "the mapper's thread did not end";
  // The router that answered too late got no add call and was told of nothing.
  EXPECT_EQ(search->table.adds, 0);
  EXPECT_TRUE(search->table.entries.empty());
  EXPECT_EQ(search->changes_after_end, 0);
}

}  // namespace
}  // namespace tarvik::portmap
