// SPDX-License-Identifier: GPL-3.0-or-later
#include "relay/refresh_schedule.h"

#include <algorithm>

namespace tarvik::relay {

// The allocation is due at once; refresh and permission wait until allocated() and permitted() set
// them.
void RefreshSchedule::start(TimePoint now) {
  allocate_at_ = now;
  refresh_at_ = TimePoint::max();
  permission_at_ = TimePoint::max();
}

// With a 60 s margin, a 600 s lifetime is refreshed after 540 s, while 100 s (not above 120 s) is
// refreshed after 50 s. Resetting pause_ makes the next failure start again from first_retry.
void RefreshSchedule::allocated(TimePoint now, std::chrono::seconds lifetime) {
  allocate_at_ = TimePoint::max();
  // A short lifetime is refreshed half way: the margin would eat it up.
  const auto before = lifetime > 2 * times_.refresh_margin ? lifetime - times_.refresh_margin : lifetime / 2;
  refresh_at_ = now + before;
  pause_ = std::chrono::milliseconds{0};
}

// The same half-way rule as allocated(), applied to permission_lifetime.
void RefreshSchedule::permitted(TimePoint now) {
  const auto life = times_.permission_lifetime;
  permission_at_ = now + (life > 2 * times_.refresh_margin ? life - times_.refresh_margin : life / 2);
}

// Only the named deadline is cleared; allocated() or permitted() sets it again when the answer
// comes.
void RefreshSchedule::sent(Due what) {
  switch (what) {
    case Due::Allocate: allocate_at_ = TimePoint::max(); break;
    case Due::Refresh: refresh_at_ = TimePoint::max(); break;
    case Due::Permission: permission_at_ = TimePoint::max(); break;
    case Due::Nothing: break;
  }
}

// With a first retry of 1 s and a cap of 8 s, pauses run 1, 2, 4, 8, 8 s. Refresh and permission
// are dropped because there is no allocation left to keep alive.
void RefreshSchedule::failed(TimePoint now) {
  pause_ = pause_.count() == 0 ? times_.first_retry : std::min(2 * pause_, times_.longest_retry);
  allocate_at_ = now + pause_;
  refresh_at_ = TimePoint::max();
  permission_at_ = TimePoint::max();
}

void RefreshSchedule::stop() {
  allocate_at_ = refresh_at_ = permission_at_ = TimePoint::max();
  pause_ = std::chrono::milliseconds{0};
}

// When several are due together, allocate comes before refresh, and refresh before permission.
RefreshSchedule::Due RefreshSchedule::due(TimePoint now) const {
  if (allocate_at_ <= now) return Due::Allocate;
  if (refresh_at_ <= now) return Due::Refresh;
  if (permission_at_ <= now) return Due::Permission;
  return Due::Nothing;
}

RefreshSchedule::TimePoint RefreshSchedule::next() const {
  return std::min({allocate_at_, refresh_at_, permission_at_});
}

}  // namespace tarvik::relay
