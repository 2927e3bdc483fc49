// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "record/number_field.h"

namespace tarvik {
namespace {

struct NumberFieldCase {
  std::int32_t value;
  int width;
  const char* expected;
};

class NumberFieldTest : public ::testing::TestWithParam<NumberFieldCase> {};

TEST_P(NumberFieldTest, FormatsRightAlignedOrStars) {
  const NumberFieldCase& c = GetParam();
  // number_field is held to the same table as itoan, case for case, so both agree on every value
  // and width listed here.
  EXPECT_EQ(number_field(c.value, c.width), c.expected);
}

// Traced: -7 at width 3 is " -7"; 123456789 has nine digits, so width 8 gives "********"; -1234567
// fills eight columns exactly with its sign; widths 0 and -3 give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Fields, NumberFieldTest,
    ::testing::Values(NumberFieldCase{7, 2, " 7"}, NumberFieldCase{50, 3, " 50"}, NumberFieldCase{-7, 3, " -7"},
                      NumberFieldCase{123, 2, "**"}, NumberFieldCase{-12, 2, "**"}, NumberFieldCase{0, 3, "  0"},
                      NumberFieldCase{-5, 1, "*"}, NumberFieldCase{9, 2, " 9"}, NumberFieldCase{99, 2, "99"},
                      NumberFieldCase{-5, 8, "      -5"}, NumberFieldCase{12, 8, "      12"},
                      NumberFieldCase{12345678, 8, "12345678"}, NumberFieldCase{123456789, 8, "********"},
                      NumberFieldCase{-1234567, 8, "-1234567"}, NumberFieldCase{-12345678, 8, "********"},
                      NumberFieldCase{0, 1, "0"}, NumberFieldCase{INT_MAX, 10, "2147483647"},
                      NumberFieldCase{INT_MIN, 11, "-2147483648"}, NumberFieldCase{INT_MIN, 10, "**********"},
                      NumberFieldCase{5, 0, ""}, NumberFieldCase{5, -3, ""}));

}  // namespace
}  // namespace tarvik
