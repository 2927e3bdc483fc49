// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "delta/record_frames.h"
#include "wire/tunables.h"

namespace tarvik::net::session_detail {

// The last frames sent on a link, bounded in number and bytes, and in age:
// a link is taken up within the keep-alive time after its peer was last
// heard, so a frame older than `keep` (see resume_keep) was either had by the
// peer long before, or the peer is too far behind to be taken back anyway.
// A host keeps one log per member: what every log holds is shared, so this
// bounds the host's memory by the traffic of that time, not by the caps.
struct FrameLog {
  using Clock = std::chrono::steady_clock;
  struct Entry {
    SharedFrame frame;
    Clock::time_point at;
  };
  std::deque<Entry> frames;
  std::size_t bytes = 0;
  std::uint32_t total = 0;  // frames ever added
  void add(SharedFrame f, Clock::time_point now, Clock::duration keep) {
    bytes += f->size();
    frames.push_back({std::move(f), now});
    ++total;
    while (!frames.empty() && (frames.size() > kResumeLog || bytes > kResumeLogBytes || now - frames.front().at > keep)) {
      bytes -= frames.front().frame->size();
      frames.pop_front();
    }
  }
  void clear() { *this = FrameLog{}; }
  // The peer has had the first `had` frames: it will never ask for them.
  void forget_through(std::uint32_t had) {
    if (had > total) return;  // more than was ever sent: not a count of this link
    while (!frames.empty() && first() < had) {
      bytes -= frames.front().frame->size();
      frames.pop_front();
    }
  }
  // The number of the first frame still kept.
  std::uint32_t first() const { return total - static_cast<std::uint32_t>(frames.size()); }
  // The frames after the peer's first `had`; false when some are gone.
  bool since(std::uint32_t had, std::vector<SharedFrame>& out) const {
    if (had < first() || had > total) return false;
    out.clear();
    for (auto it = frames.begin() + (had - first()); it != frames.end(); ++it) out.push_back(it->frame);
    return true;
  }
};

}  // namespace tarvik::net::session_detail
