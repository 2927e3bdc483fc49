// SPDX-License-Identifier: GPL-3.0-or-later
// When an allocation asks for its refresh, its permission and, after a
// failure, its next try: driven by a clock of the test's own.
#include <gtest/gtest.h>

#include "relay/refresh_schedule.h"

using namespace tarvik::relay;
using namespace std::chrono_literals;
using Due = RefreshSchedule::Due;

namespace {

struct FakeClock {
  RefreshSchedule::TimePoint now{};
  void advance(RefreshSchedule::Clock::duration d) { now += d; }
};

// Allocated and permitted at now, as after a start that went well.
void allocated(RefreshSchedule& s, RefreshSchedule::TimePoint now, std::chrono::seconds lifetime) {
  s.start(now);
  s.sent(Due::Allocate);
  s.allocated(now, lifetime);
  s.permitted(now);
}

}  // namespace

TEST(RefreshSchedule, RefreshesBeforeTheLifetimeRunsOut) {
  struct Case {
    std::chrono::seconds lifetime;
    std::chrono::seconds refresh_after;
  };
  // A margin of a minute; a lifetime too short for it is refreshed half way.
  const Case cases[] = {{600s, 540s}, {3600s, 3540s}, {121s, 61s}, {120s, 60s}, {60s, 30s}, {1s, 0s}};
  for (const auto& c : cases) {
    FakeClock clock;
    RefreshSchedule s;
    s.start(clock.now);
    ASSERT_EQ(s.due(clock.now), Due::Allocate);
    s.sent(Due::Allocate);
    clock.advance(1s);
    s.allocated(clock.now, c.lifetime);
    EXPECT_EQ(s.next(), clock.now + c.refresh_after) << c.lifetime.count();
    if (c.refresh_after > 0s) {
      EXPECT_EQ(s.due(clock.now + c.refresh_after - 1ms), Due::Nothing) << c.lifetime.count();
    }
    EXPECT_EQ(s.due(clock.now + c.refresh_after), Due::Refresh) << c.lifetime.count();
  }
}

TEST(RefreshSchedule, PermissionAndRefreshEachInTheirTime) {
  FakeClock clock;
  RefreshSchedule s;
  allocated(s, clock.now, 600s);
  // Permissions last five minutes: renewed at four.
  clock.advance(240s);
  ASSERT_EQ(s.due(clock.now), Due::Permission);
  s.sent(Due::Permission);
  EXPECT_EQ(s.due(clock.now), Due::Nothing);  // on its way: not asked for twice
  clock.advance(1s);
  s.permitted(clock.now);
  EXPECT_EQ(s.next(), RefreshSchedule::TimePoint{} + 481s);
  // Both due at once: the allocation's refresh first.
  clock.advance(299s);
  ASSERT_EQ(s.due(clock.now), Due::Refresh);
  s.sent(Due::Refresh);
  EXPECT_EQ(s.due(clock.now), Due::Permission);
  s.allocated(clock.now, 600s);
  EXPECT_EQ(s.next(), RefreshSchedule::TimePoint{} + 481s);
  s.stop();
  EXPECT_EQ(s.next(), RefreshSchedule::TimePoint::max());
  EXPECT_EQ(s.due(clock.now + 10000s), Due::Nothing);
}

TEST(RefreshSchedule, AfterFailuresEachPauseTwiceTheLastUpToAMinute) {
  FakeClock clock;
  RefreshSchedule s;
  allocated(s, clock.now, 600s);
  const std::chrono::milliseconds pauses[] = {2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (auto pause : pauses) {
    s.failed(clock.now);
    EXPECT_EQ(s.retry_pause(), pause);
    // Nothing of the lost allocation is refreshed meanwhile.
    EXPECT_EQ(s.due(clock.now + pause - 1ms), Due::Nothing);
    clock.advance(pause);
    ASSERT_EQ(s.due(clock.now), Due::Allocate);
    s.sent(Due::Allocate);
  }
  // Once allocated again, the next failure starts over.
  s.allocated(clock.now, 600s);
  s.failed(clock.now);
  EXPECT_EQ(s.retry_pause(), 2s);
}

TEST(RefreshSchedule, TimesComeFromTheTunables) {
  tarvik::net::RelayTimes t;
  t.permission_lifetime = 10s;
  t.refresh_margin = 2s;
  t.first_retry = 100ms;
  t.longest_retry = 250ms;
  FakeClock clock;
  RefreshSchedule s(t);
  allocated(s, clock.now, 10s);
  EXPECT_EQ(s.next(), clock.now + 8s);
  s.failed(clock.now);
  s.failed(clock.now);
  s.failed(clock.now);
  EXPECT_EQ(s.retry_pause(), 250ms);
}
