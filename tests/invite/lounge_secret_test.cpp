// SPDX-License-Identifier: GPL-3.0-or-later
// The key a host draws for a private lounge: its size, its source, and a
// source that fails.
#include <gtest/gtest.h>

#include <vector>

#include "invite/lounge_secret.h"

namespace tarvik::invite {
namespace {

// Checks that LoungeSecret::generate draws its whole key from an injected byte source in a single
// request and yields nothing when that source fails, and that from_bytes takes only exactly kSize
// bytes; sizes_asked is shared with counting_source and cleared before use.
std::vector<int> sizes_asked;

// Fills the ramp 0xA0, 0xA1, … so the test can tell that the key's first and last bytes came
// straight from the source.
int counting_source(unsigned char* out, int size) {
  sizes_asked.push_back(size);
  for (int i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(0xA0 + i);
  return 1;
}

// It writes the buffer before returning 0, so the test shows that the return value alone decides
// whether a key is made.
int failing_source(unsigned char* out, int size) {
  for (int i = 0; i < size; ++i) out[i] = 0x55;  // half written, then failed
  return 0;
}

TEST(LoungeSecret, IsAtLeast128BitsDrawnWhole) {
  static_assert(LoungeSecret::kSize * 8 >= 128);
  sizes_asked.clear();
  auto secret = LoungeSecret::generate(&counting_source);
  ASSERT_TRUE(secret);
  // Exactly one request, of kSize bytes.
  EXPECT_EQ(sizes_asked, std::vector<int>{static_cast<int>(LoungeSecret::kSize)});
  EXPECT_EQ(secret->bytes()[0], 0xA0);
  EXPECT_EQ(secret->bytes()[LoungeSecret::kSize - 1], 0xA0 + LoungeSecret::kSize - 1);
  EXPECT_EQ(secret->as_password().size(), LoungeSecret::kSize);
}

TEST(LoungeSecret, AFailingSourceGivesNoKey) { EXPECT_FALSE(LoungeSecret::generate(&failing_source)); }

TEST(LoungeSecret, OpenSslDrawsADifferentKeyEachTime) {
  // With no source given, generate uses its default one; two draws must differ.
  auto a = LoungeSecret::generate();
  auto b = LoungeSecret::generate();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(*a == *b);
}

TEST(LoungeSecret, TakesOnlyAKeyOfItsSize) {
  const std::vector<std::uint8_t> bytes(LoungeSecret::kSize + 1, 7);
  // Both kSize - 1 and kSize + 1 bytes are refused, while the first kSize bytes of the same buffer
  // are taken.
  EXPECT_FALSE(LoungeSecret::from_bytes(std::span(bytes).first(LoungeSecret::kSize - 1)));
  EXPECT_FALSE(LoungeSecret::from_bytes(bytes));
  auto exact = LoungeSecret::from_bytes(std::span(bytes).first(LoungeSecret::kSize));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->bytes()[3], 7);
}

}  // namespace
}  // namespace tarvik::invite
