// SPDX-License-Identifier: GPL-3.0-or-later
// The log of the last frames sent on a link: what it keeps, what a peer's
// count lets it forget, and what it can send again after a break.
#include <gtest/gtest.h>

#include "session/frame_log.h"

namespace tarvik::net::session_detail {
namespace {

using namespace std::chrono_literals;
using Clock = FrameLog::Clock;

SharedFrame frame_of(std::size_t size, std::uint8_t fill) {
  return std::make_shared<const wire::Bytes>(size, fill);
}

constexpr auto kKeep = 10s;

// Numbers the frames from 0 by their fill byte (mod 256).
std::vector<int> fills(const std::vector<SharedFrame>& frames) {
  std::vector<int> out;
  for (const auto& f : frames) out.push_back(f->front());
  return out;
}

TEST(FrameLog, SendsAgainWhatThePeerHasNotHad) {
  FrameLog log;
  const Clock::time_point t0{};
  for (std::uint8_t i = 0; i < 5; ++i) log.add(frame_of(10, i), t0, kKeep);
  std::vector<SharedFrame> again;
  ASSERT_TRUE(log.since(2, again));
  EXPECT_EQ(fills(again), (std::vector<int>{2, 3, 4}));
  ASSERT_TRUE(log.since(5, again));
  EXPECT_TRUE(again.empty()) << "it had them all";
  EXPECT_FALSE(log.since(6, again)) << "more than was ever sent: not this link's count";

  log.forget_through(3);
  EXPECT_EQ(log.first(), 3u);
  EXPECT_EQ(log.bytes, 20u);
  EXPECT_FALSE(log.since(2, again)) << "frame 2 is gone";
  log.forget_through(9);
  EXPECT_EQ(log.first(), 3u) << "a count past the total forgets nothing";

  log.clear();
  EXPECT_EQ(log.total, 0u);
  EXPECT_EQ(log.bytes, 0u);
}

struct BoundCase {
  const char* what;
  std::size_t frames, size;
  Clock::duration gap;  // between two frames
  std::uint32_t first_kept;
};

TEST(FrameLog, KeepsTheNewestWithinCountBytesAndAge) {
  const BoundCase cases[] = {
      {"within every bound", 100, 100, 10ms, 0},
      {"one frame over the count", kResumeLog + 1, 1, 0ms, 1},
      {"over the bytes", 5, kResumeLogBytes / 4, 0ms, 1},
      {"older than the keep-alive time", 13, 1, 1s, 2},
  };
  for (const BoundCase& c : cases) {
    FrameLog log;
    Clock::time_point at{};
    for (std::size_t i = 0; i < c.frames; ++i, at += c.gap)
      log.add(frame_of(c.size, static_cast<std::uint8_t>(i)), at, kKeep);
    EXPECT_EQ(log.first(), c.first_kept) << c.what;
    EXPECT_EQ(log.total, c.frames) << c.what;
    EXPECT_EQ(log.bytes, (c.frames - c.first_kept) * c.size) << c.what;
    std::vector<SharedFrame> again;
    EXPECT_TRUE(log.since(c.first_kept, again)) << c.what;
    EXPECT_EQ(again.size(), c.frames - c.first_kept) << c.what;
  }
}

}  // namespace
}  // namespace tarvik::net::session_detail
