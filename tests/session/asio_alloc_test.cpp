// SPDX-License-Identifier: GPL-3.0-or-later
// Asio is included first here, before any header of the C++ library, as the
// session's own files do: its handler memory must still be taken and given
// back the same way as in a file that includes it later.
#include <asio.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

static_assert(ASIO_HAS_STD_ALIGNED_ALLOC, "every file must choose the same handler allocator");

namespace {

TEST(AsioAlloc, HandlerMemoryIsAlignedAndFreedTheWayItWasTaken) {
  for (std::size_t align : {std::size_t{8}, std::size_t{16}, std::size_t{64}}) {
    void* p = asio::aligned_new(align, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << align;
    asio::aligned_delete(p);  // the sanitizer build reports a mismatched pair here
  }
}

}  // namespace
