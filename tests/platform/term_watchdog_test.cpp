// The watchdog for real: its timer signal ends the process (in a death
// test's child) unless the guarded work is over or still moves.
#include "platform/term/watchdog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tovra::platform::term::Watchdog;

TEST(Watchdog, StuckWorkEndsWithTheLastPlaceWhileMovingWorkGoesOn) {
  EXPECT_EXIT(
      {
        Watchdog watchdog(200ms, "ran too long");
        // Moving for well past the time given, as work that a stop held up.
        for (int i = 0; i < 100; ++i) {
          Watchdog::NotePlace("moving.lua", i + 1);
          std::this_thread::sleep_for(10ms);
        }
        Watchdog::NotePlace("stuck.lua", 7);
        std::fputs("still here\n", stderr);
        std::this_thread::sleep_for(10s);
      },
      ::testing::ExitedWithCode(1), "still here\n\\[tovra-error\\] stuck.lua:7: ran too long\n$");
  EXPECT_EXIT(
      {
        Watchdog watchdog(0ms, "at once");
        Watchdog::NotePlace("chunk", 0);
        std::this_thread::sleep_for(10s);
      },
      ::testing::ExitedWithCode(1), "^\\[tovra-error\\] chunk: at once\n$");
}

volatile std::sig_atomic_t alarms = 0;

TEST(Watchdog, OthersAlarmsGoWhereTheyWentAndWorkDoneInTimeIsLeftAlone) {
  struct sigaction counting {};
  counting.sa_handler = [](int) { alarms = alarms + 1; };
  sigemptyset(&counting.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &counting, &before), 0);
  {
    Watchdog watchdog(300ms, "never said");
    raise(SIGALRM);
    EXPECT_EQ(alarms, 1);
  }
  // Gone before its time: nothing fires, and the handler is the one before.
  std::this_thread::sleep_for(500ms);
  raise(SIGALRM);
  EXPECT_EQ(alarms, 2);
  sigaction(SIGALRM, &before, nullptr);
}

}  // namespace
