// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "record/itoan.h"

namespace tarvik {
namespace {

struct ItoanCase {
  std::int32_t value;
  int width;
  const char* expected;
};

class ItoanTest : public ::testing::TestWithParam<ItoanCase> {};

// itoan right-aligns the value in exactly width characters, padding with spaces on the left.
TEST_P(ItoanTest, FormatsRightAlignedOrStars) {
  const ItoanCase& c = GetParam();
  EXPECT_EQ(itoan(c.value, c.width), c.expected);
}

// When digits and sign need more than width, every column becomes "*": -12 needs three, so width 2
// gives "**", and INT_MIN needs eleven, so width 10 gives ten stars; a width of 0 or less gives an
// empty string.
INSTANTIATE_TEST_SUITE_P(
    Fields, ItoanTest,
    ::testing::Values(ItoanCase{7, 2, " 7"}, ItoanCase{50, 3, " 50"}, ItoanCase{-7, 3, " -7"},
                      ItoanCase{123, 2, "**"}, ItoanCase{-12, 2, "**"}, ItoanCase{0, 3, "  0"},
                      ItoanCase{-5, 1, "*"}, ItoanCase{9, 2, " 9"}, ItoanCase{99, 2, "99"},
                      ItoanCase{-5, 8, "      -5"}, ItoanCase{12, 8, "      12"},
                      ItoanCase{12345678, 8, "12345678"}, ItoanCase{123456789, 8, "********"},
                      ItoanCase{-1234567, 8, "-1234567"}, ItoanCase{-12345678, 8, "********"},
                      ItoanCase{0, 1, "0"}, ItoanCase{INT_MAX, 10, "2147483647"},
                      ItoanCase{INT_MIN, 11, "-2147483648"}, ItoanCase{INT_MIN, 10, "**********"},
                      ItoanCase{5, 0, ""}, ItoanCase{5, -3, ""}));

}  // namespace
}  // namespace tarvik
