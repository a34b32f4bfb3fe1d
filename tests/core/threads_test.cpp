#include "core/threads.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>

namespace tovra::core {
namespace {

// The signals a quiet thread leaves to the thread that started it, and the
// ones it must still take itself: job control acts on the thread that
// reads the terminal, and a fault on the thread that made it.
TEST(StartQuietThread, LeavesTheProcessSignalsToTheThreadThatEdits) {
  sigset_t mask;
  std::thread t = StartQuietThread([&] { ::pthread_sigmask(SIG_SETMASK, nullptr, &mask); });
  t.join();
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGCONT, SIGWINCH, SIGTSTP, SIGRTMIN + 3})
    EXPECT_TRUE(::sigismember(&mask, sig)) << ::strsignal(sig);
  for (int sig : {SIGTTIN, SIGTTOU, SIGSEGV, SIGBUS})
    EXPECT_FALSE(::sigismember(&mask, sig)) << ::strsignal(sig);

  sigset_t here;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &here);
  EXPECT_FALSE(::sigismember(&here, SIGTERM)) << "the starting thread keeps its own mask";
}

// A process held to one processor runs the work on the calling thread alone.
TEST(RunOnThreads, NeverMoreThreadsThanTheProcessorsAllowed) {
  cpu_set_t all, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::atomic<int> runs{0};
  RunOnThreads(8, [&] { ++runs; });
  const size_t usable = UsableCores();
  ::sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(usable, 1u);
  EXPECT_EQ(runs.load(), 1);
}

TEST(RunOnThreads, EveryRunButTheCallersIsQuiet) {
  std::atomic<int> open{0}, runs{0};
  RunOnThreads(4, [&] {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (!::sigismember(&mask, SIGTERM)) ++open;
    ++runs;
  });
  EXPECT_EQ(open.load(), 1);
  EXPECT_GE(runs.load(), 1);
}

}  // namespace
}  // namespace tovra::core
