#include "core/reserve.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace tovra::core {
namespace {

// Rooms up to this size are kept for the next change; each is made up to
// a step larger than asked, so that the next change, which asks for about
// as much (a little more as the history grows), fits in it.
constexpr int64_t kKeptUpTo = int64_t{4} << 20;
constexpr int64_t kRoomStep = int64_t{64} << 10;

// The room of this thread: set aside for the change under way while a
// reserve is held, else kept for the next one. Freed with the thread.
struct Room {
  void* bytes = nullptr;
  int64_t size = 0;
  void free() {
    ::operator delete(std::exchange(bytes, nullptr));
    size = 0;
  }
  ~Room() { free(); }
};

thread_local bool held = false;  // a reserve is held on this thread
thread_local Room room;
thread_local bool changeCutOff = false;

// The allocator's last resort before it fails: the room of this thread
// goes back, and the allocation is tried again.
void giveRoomBack() {
  if (room.bytes) {
    room.free();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve(int64_t bytes) {
  if (held) return;
  static const bool installed = (std::set_new_handler(giveRoomBack), true);
  (void)installed;
  bytes = std::clamp<int64_t>(bytes, 1, kSizeBound);
  if (room.size < bytes) {
    room.free();
    const int64_t size = bytes <= kKeptUpTo ? (bytes / kRoomStep + 1) * kRoomStep : bytes;
    room.bytes = ::operator new(static_cast<size_t>(size));
    room.size = size;
  }
  held = outermost_ = true;
  exceptions_ = std::uncaught_exceptions();
}

MemoryReserve::~MemoryReserve() {
  if (!outermost_) return;
  if (std::uncaught_exceptions() > exceptions_) changeCutOff = true;
  if (room.size > kKeptUpTo) room.free();
  held = false;
}

bool MemoryReserve::TakeCutOff() { return std::exchange(changeCutOff, false); }

void MemoryReserve::GiveBackKept() {
  if (!held) room.free();
}

}  // namespace tovra::core
