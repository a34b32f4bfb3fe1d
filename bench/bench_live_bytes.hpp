#pragma once
// Counts the bytes held by live allocations, as malloc sizes them, by
// replacing the global allocator: what a structure holds is what freeing it
// gives back. Include it in the one source of a benchmark program.
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tovra::bench {
inline std::atomic<int64_t> liveBytes{0};

// Both forms of delete end here: one calling the other by name reads, to
// the compiler, as a delete of memory some other allocator gave.
inline void releaseCounted(void* p) noexcept {
  if (!p) return;
  liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace tovra::bench

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  tovra::bench::liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept { tovra::bench::releaseCounted(p); }
void operator delete(void* p, size_t) noexcept { tovra::bench::releaseCounted(p); }
