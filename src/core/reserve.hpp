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

 private:
  bool outermost_ = false;
  int exceptions_ = 0;
};

// a + b and a * b, held at a bound far above any real size rather than
// overflowing, for sizes worked out from counts.
int64_t AddSizes(int64_t a, int64_t b);
int64_t MultiplySizes(int64_t a, int64_t b);

}  // namespace tovra::core
