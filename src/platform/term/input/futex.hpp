#pragma once
// Sleeping on a 32-bit word until another thread changes it: the least a
// hand-over between two threads can cost, a system call on each side while
// one of them waits, and none while neither does.
#include <atomic>
#include <cstdint>

namespace tovra::platform::term {

// Sleeps while word holds value; may end early, so the caller looks again.
void SleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t value);
// Wakes one thread that sleeps on word.
void WakeOne(std::atomic<std::uint32_t>& word);

// A lock for a few instructions' work: one atomic instruction to take it
// and one to give it up while nobody else wants it, and a sleep, not a
// spin, while another thread holds it. A std::mutex runs several times as
// many instructions for each.
class FutexLock {
 public:
  void lock() {
    std::uint32_t free = 0;
    if (!word_.compare_exchange_strong(free, held, std::memory_order_acquire)) wait();
  }
  void unlock() {
    if (word_.exchange(0, std::memory_order_release) == wanted) WakeOne(word_);
  }

 private:
  static constexpr std::uint32_t held = 1;
  static constexpr std::uint32_t wanted = 2;  // held, and another thread sleeps or is about to
  // Sleeps until the lock is free, then takes it marked wanted: a thread
  // may still sleep on it.
  void wait();

  std::atomic<std::uint32_t> word_{0};
};

}  // namespace tovra::platform::term
