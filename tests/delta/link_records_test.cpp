// SPDX-License-Identifier: GPL-3.0-or-later
// What one end of a link remembers: the last record of each sender, and, past
// the capacity, the sender whose record went over longest ago forgotten.
#include <gtest/gtest.h>

#include "delta/link_records.h"

namespace tarvik::net::delta {
namespace {

LinkRecords::Shared filled(std::uint8_t b) {
  Record r;
  r.fill(b);
  return std::make_shared<const Record>(r);
}

TEST(LinkRecords, KeepsTheLastRecordOfEachSender) {
  LinkRecords m(4);
  EXPECT_EQ(m.last(1), nullptr);
  auto a = filled(1), b = filled(2), c = filled(3);
  m.keep(1, a);
  m.keep(2, b);
  m.keep(1, c);
  EXPECT_EQ(m.last(1), c);
  EXPECT_EQ(m.last(2), b);
  EXPECT_EQ(m.senders(), 2u);
}

TEST(LinkRecords, ForgetsTheSenderHeardLongestAgo) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> kept;  // senders in the order their records went over
    std::vector<std::uint32_t> remembered;
    std::vector<std::uint32_t> forgotten;
  };
  const Case cases[] = {
      {"up to the capacity", {1, 2, 3}, {1, 2, 3}, {}},
      {"one past it", {1, 2, 3, 4}, {2, 3, 4}, {1}},
      {"a sender heard again stays", {1, 2, 3, 1, 4}, {1, 3, 4}, {2}},
      {"many past it", {1, 2, 3, 4, 5, 6, 7}, {5, 6, 7}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LinkRecords m(3);
    for (auto s : c.kept) m.keep(s, filled(static_cast<std::uint8_t>(s)));
    for (auto s : c.remembered) EXPECT_NE(m.last(s), nullptr) << s;
    for (auto s : c.forgotten) EXPECT_EQ(m.last(s), nullptr) << s;
  }
}

}  // namespace
}  // namespace tarvik::net::delta
