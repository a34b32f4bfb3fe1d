#include "core/reserve.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace tovra::core {
namespace {

// Far above any memory there is, far below what the sums could overflow to.
constexpr int64_t kSizeBound = int64_t{1} << 50;

thread_local bool held = false;     // a reserve is held on this thread
thread_local void* room = nullptr;  // its room, until given back
thread_local bool changeCutOff = false;

// The allocator's last resort before it fails: the room of this thread's
// reserve goes back, and the allocation is tried again.
void giveRoomBack() {
  if (void* r = std::exchange(room, nullptr)) {
    ::operator delete(r);
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve(int64_t bytes) {
  if (held) return;
  static const bool installed = (std::set_new_handler(giveRoomBack), true);
  (void)installed;
  room = ::operator new(static_cast<size_t>(std::clamp<int64_t>(bytes, 1, kSizeBound)));
  held = outermost_ = true;
  exceptions_ = std::uncaught_exceptions();
}

MemoryReserve::~MemoryReserve() {
  if (!outermost_) return;
  if (std::uncaught_exceptions() > exceptions_) changeCutOff = true;
  if (void* r = std::exchange(room, nullptr)) ::operator delete(r);
  held = false;
}

bool MemoryReserve::TakeCutOff() { return std::exchange(changeCutOff, false); }

int64_t AddSizes(int64_t a, int64_t b) {
  return std::min(kSizeBound, std::max<int64_t>(a, 0) + std::max<int64_t>(b, 0));
}

int64_t MultiplySizes(int64_t a, int64_t b) {
  a = std::clamp<int64_t>(a, 0, kSizeBound);
  b = std::clamp<int64_t>(b, 0, kSizeBound);
  return a != 0 && b > kSizeBound / a ? kSizeBound : a * b;
}

}  // namespace tovra::core
