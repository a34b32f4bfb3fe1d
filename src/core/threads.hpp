#pragma once
// Threads of the editor's own: running one piece of work on several threads
// at once, and starting a thread that leaves the process's signals to the
// thread that edits and saves.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovra::core {

// Starts `body` on a thread of its own with every asynchronous signal
// blocked, so that each handler runs on the thread that started the
// process: the one that edits and saves. A handler that undoes an
// unfinished save then never runs beside the save's own writes. The job
// control signals stay open: a read of the terminal from the background
// must stop the process as it would stop the thread that edits, not fail.
template <typename Body>
std::thread StartQuietThread(Body&& body) {
  sigset_t quiet, previous;
  ::sigfillset(&quiet);
  for (int open : {SIGTTIN, SIGTTOU, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) ::sigdelset(&quiet, open);
  ::pthread_sigmask(SIG_BLOCK, &quiet, &previous);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::forward<Body>(body));
}

// The processors this process may run on, which can be fewer than the
// machine has (taskset, a container's share).
inline size_t UsableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs `work` on up to `most` threads, the calling one included, and
// returns when every run has ended; never more threads than the process
// has processors. Each run
// must take its share from state the runs share, so that fewer threads than
// asked for (the system refused one) still do all of it.
template <typename Work>
void RunOnThreads(size_t most, Work&& work) {
  const size_t count = std::max<size_t>(1, std::min(most, UsableCores()));
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < count; ++i) threads.push_back(StartQuietThread(work));
  } catch (const std::system_error&) {
    // Fewer threads: the ones there are, this one included, do it all.
  }
  work();
  for (std::thread& t : threads) t.join();
}

// Calls work(from, to) for the stretches of `stretch` items that [0, count)
// falls into, on up to `most` threads when there are at least `threadsFrom`
// of them (else on this one), until work answers false for one; answers
// whether none did.
template <typename Work>
bool ForEachStretch(size_t count, size_t stretch, size_t threadsFrom, size_t most, Work&& work) {
  const size_t stretches = (count + stretch - 1) / stretch;
  std::atomic<size_t> next{0};
  std::atomic<bool> all{true};
  const auto run = [&] {
    for (size_t s; all.load(std::memory_order_relaxed) && (s = next.fetch_add(1)) < stretches;)
      if (!work(s * stretch, std::min(count, (s + 1) * stretch))) all.store(false);
  };
  if (stretches < threadsFrom)
    run();
  else
    RunOnThreads(std::min(most, stretches), run);
  return all.load();
}

}  // namespace tovra::core
