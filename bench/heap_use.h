// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the allocator says of this process's heap: the bytes in live blocks,
// and all it holds (free blocks and pages included). Under ASan these come
// from its own allocator, otherwise from glibc's.
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" std::size_t __sanitizer_get_heap_size();
#endif

namespace tarvik::bench {

inline std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

inline std::size_t allocator_holds() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_heap_size();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.arena + m.hblkhd;
#endif
}

}  // namespace tarvik::bench
