// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How far behind a member is: the counted frames the host sent it that it
// has not yet said it had (its heartbeat's count), and since when. Measured
// end to end, it holds however small the frames are and however much of
// them the socket buffers on the way (the host's, the member's) swallow.
#include <chrono>
#include <cstdint>
#include <deque>

namespace tarvik::net {

class MemberBacklog {
 public:
  using Clock = std::chrono::steady_clock;
  // Frames sent within this of each other share one mark: the age is at
  // most this much too old, and a member costs one mark per grain at most.
  static constexpr Clock::duration kGrain = std::chrono::milliseconds(100);

  // The member's `count`th counted frame went out.
  void sent(std::uint32_t count, Clock::time_point now) {
    if (!marks_.empty() && now - marks_.back().first_at < kGrain)
      marks_.back().through = count;
    else
      marks_.push_back({count, now});
  }
  // The member has had the first `had` counted frames.
  void had(std::uint32_t had) {
    while (!marks_.empty() && marks_.front().through <= had) marks_.pop_front();
  }
  // How long the oldest frame it has not said it had has been on its way;
  // zero when it has had everything.
  Clock::duration age(Clock::time_point now) const { return marks_.empty() ? Clock::duration{} : now - marks_.front().first_at; }
  void clear() { marks_.clear(); }

 private:
  struct Mark {
    std::uint32_t through;    // the last frame it covers
    Clock::time_point first_at;  // when the first frame it covers went out
  };
  std::deque<Mark> marks_;
};

}  // namespace tarvik::net
