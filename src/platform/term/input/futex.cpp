/*
 * Blocks and wakes threads through the Linux futex call, and builds the lock's contended path on
 * that.
 */
#include "platform/term/input/futex.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovra::platform::term {
namespace {

// The kernel is handed a bare 32-bit word, so the atomic may hold nothing else.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* address(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }

}  // namespace

// The kernel compares word with value before sleeping, so a change made just before the call is
// not slept through.
void SleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  ::syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// An old value of 0 means this exchange took the lock; 1 or 2 means it is still held.
void FutexLock::wait() {
  while (word_.exchange(wanted, std::memory_order_acquire) != 0) SleepWhile(word_, wanted);
}

}  // namespace tovra::platform::term
