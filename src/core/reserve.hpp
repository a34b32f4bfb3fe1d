#pragma once
// Room set aside for a change that must never be left half made. The room
// is taken before the change begins, so that running out of memory refuses
// the change whole (std::bad_alloc, nothing changed yet); once it is taken,
// an allocation inside the change that fails gets the room back from the
// allocator and is tried again, so that the change runs to its end.
//
// The room must be at least what the change takes at its peak. A reserve
// made while another is held on the same thread takes nothing: the outer
// one's room covers the whole change (a counted run of edits).
//
// A room of ordinary size stays set aside after its change, for the next
// one on the thread, which takes it without asking the allocator again when
// it is large enough (typing makes one change a key). The allocator gets it
// back whenever it runs short, inside a change or not; the next change then
// sets its room aside anew, or is refused.
#include <algorithm>
#include <cstdint>

namespace tovra::core {

class MemoryReserve {
 public:
  // Throws std::bad_alloc when `bytes` cannot be set aside.
  explicit MemoryReserve(int64_t bytes);
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  // Whether a change made under a reserve on this thread ended by an
  // exception since the last call (which clears it): the room was too small,
  // and the change may be half made.
  static bool TakeCutOff();
  // Gives the room kept for the next change back to the allocator.
  static void GiveBackKept();

 private:
  bool outermost_ = false;
  int exceptions_ = 0;
};

// Far above any memory there is, far below what the sums could overflow to.
inline constexpr int64_t kSizeBound = int64_t{1} << 50;

// a + b and a * b, held at a bound far above any real size rather than
// overflowing, for sizes worked out from counts.
inline int64_t AddSizes(int64_t a, int64_t b) {
  return std::min(kSizeBound, std::max<int64_t>(a, 0) + std::max<int64_t>(b, 0));
}
inline int64_t MultiplySizes(int64_t a, int64_t b) {
  a = std::clamp<int64_t>(a, 0, kSizeBound);
  b = std::clamp<int64_t>(b, 0, kSizeBound);
  return a != 0 && b > kSizeBound / a ? kSizeBound : a * b;
}

}  // namespace tovra::core
