// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When an allocation on the relay asks for what: its refresh before its
// lifetime runs out, the permission's before its five minutes do, and, after
// a failure, the next try, each pause twice the last up to a cap. The time
// is passed in, so tests drive it with a clock of their own.
#include <chrono>

#include "wire/tunables.h"

namespace tarvik::relay {

class RefreshSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  enum class Due { Nothing, Allocate, Refresh, Permission };

  explicit RefreshSchedule(net::RelayTimes times = {}) : times_(times) {}

  // Allocating from the start, at now.
  void start(TimePoint now);
  // The relay granted the allocation, or refreshed it, for lifetime.
  void allocated(TimePoint now, std::chrono::seconds lifetime);
  void permitted(TimePoint now);
  // A request of that kind is on its way: not due again until answered.
  void sent(Due what);
  // The allocation failed or lapsed: the next try after a pause.
  void failed(TimePoint now);
  // Freed: nothing is due any more.
  void stop();

  // What is due at now (the most urgent first).
  Due due(TimePoint now) const;
  // When something is next due; TimePoint::max() when nothing ever is.
  TimePoint next() const;
  // The pause before the next try, after failed().
  std::chrono::milliseconds retry_pause() const { return pause_; }

 private:
  net::RelayTimes times_;
  TimePoint allocate_at_ = TimePoint::max();
  TimePoint refresh_at_ = TimePoint::max();
  TimePoint permission_at_ = TimePoint::max();
  std::chrono::milliseconds pause_{0};
};

}  // namespace tarvik::relay
