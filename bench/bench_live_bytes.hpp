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
}  // namespace tovra::bench

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  tovra::bench::liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  tovra::bench::liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
