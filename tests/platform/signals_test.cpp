// The process's signal policy on its own: the hooks each moment runs, in
// order, and how the process ends. Each case runs in a child process, whose
// hooks tell a pipe what they saw.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <exception>
#include <string>

#include "platform/signals/signals.hpp"

namespace tovra::platform::signals {
namespace {

int reportFd = -1;

// A hook that writes the letter its context points at.
void tell(void* letter) {
  ssize_t ignored = ::write(reportFd, static_cast<const char*>(letter), 1);
  (void)ignored;
}

char a = 'a', b = 'b', f = 'f', n = 'n', s = 's', w = 'w', c = 'c';

struct Ended {
  std::string told;
  int status = 0;
};

// Runs `child` in a process of its own and answers what its hooks told and
// how it ended.
Ended runChild(const std::function<void()>& child) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::close(fds[0]);
    reportFd = fds[1];
    try {
      child();
    } catch (...) {
      ::_exit(9);  // not to run the rest of the tests in this copy
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  Ended ended;
  char buf[64];
  ssize_t got;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) ended.told.append(buf, static_cast<std::size_t>(got));
  ::close(fds[0]);
  ::waitpid(pid, &ended.status, 0);
  return ended;
}

TEST(Signals, AFatalEndRunsItsHooksInOrderAndEndsAsItWouldHave) {
  const struct {
    const char* how;
    std::function<void()> end;
    int signal;  // that ends the process
    const char* told;
  } cases[] = {
      {"an ending signal not routed", [] { ::raise(SIGTERM); }, SIGTERM, "ab"},
      {"a fault", [] { std::abort(); }, SIGABRT, "ab"},
      // Once by the terminate handler, and again by the abort it ends with.
      {"std::terminate, as for an uncaught exception", [] { std::terminate(); }, SIGABRT, "abab"},
  };
  for (const auto& c : cases) {
    Ended ended = runChild([&] {
      AddHook(Moment::FatalEnd, tell, &a);
      AddHook(Moment::FatalEnd, tell, &b);
      AddHook(Moment::FatalEnd, tell, &a);  // kept once
      AddHook(Moment::EndingNoted, tell, &n);
      Install();
      c.end();
    });
    EXPECT_EQ(ended.told, c.told) << c.how;
    ASSERT_TRUE(WIFSIGNALED(ended.status)) << c.how << ": " << ended.status;
    EXPECT_EQ(WTERMSIG(ended.status), c.signal) << c.how;
  }
}

// Routed, the first ending signal wakes the owner and the process lives on;
// more hang-ups change nothing, and a signal of another kind ends it.
TEST(Signals, ARoutedEndingSignalIsNotedAndASecondKindEndsTheProcess) {
  Ended ended = runChild([] {
    AddHook(Moment::FatalEnd, tell, &f);
    AddHook(Moment::EndingNoted, tell, &n);
    Install();
    RouteEndingSignals(true);
    ::raise(SIGHUP);
    if (EndingSignal() != SIGHUP) ::_exit(7);
    ::raise(SIGHUP);
    tell(&s);
    ::raise(SIGTERM);
    ::_exit(8);
  });
  EXPECT_EQ(ended.told, "nsf");
  ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.status;
  EXPECT_EQ(WTERMSIG(ended.status), SIGTERM);
}

// A resize and a continue wake the owner through their hooks; once the
// handlers are removed, neither runs a hook.
TEST(Signals, ResizeAndContinueRunTheirHooksWhileInstalled) {
  Ended ended = runChild([] {
    AddHook(Moment::Resized, tell, &w);
    AddHook(Moment::Continued, tell, &c);
    Install();
    ::raise(SIGWINCH);
    ::raise(SIGCONT);
    Remove();
    ::raise(SIGWINCH);
    ::raise(SIGCONT);
  });
  EXPECT_EQ(ended.told, "wc");
  ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
  EXPECT_EQ(WEXITSTATUS(ended.status), 0);
}

TEST(Signals, SignalNames) {
  const struct {
    int signal;
    std::string name;
  } cases[] = {{SIGTERM, "SIGTERM"},           {SIGHUP, "SIGHUP"},           {SIGUSR1, "SIGUSR1"},
               {SIGRTMIN, "SIGRTMIN"},         {SIGRTMIN + 3, "SIGRTMIN+3"}, {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
               {NSIG + 5, "signal " + std::to_string(NSIG + 5)}};
  for (const auto& c : cases) EXPECT_EQ(SignalName(c.signal), c.name) << c.signal;
}

// Writes to a closed pipe and past the file size limit fail with EPIPE and
// EFBIG instead of ending the process.
TEST(Signals, WriteSignalsAreIgnored) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    IgnoreWriteSignals();
    int fds[2];
    if (pipe(fds) != 0) _exit(10);
    close(fds[0]);
    if (write(fds[1], "x", 1) != -1 || errno != EPIPE) _exit(11);
    char path[] = "/tmp/tovra-fsize-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) _exit(12);
    unlink(path);
    rlimit small{4, 4};
    setrlimit(RLIMIT_FSIZE, &small);
    if (write(fd, "abcd", 4) != 4) _exit(13);
    if (write(fd, "e", 1) != -1 || errno != EFBIG) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tovra::platform::signals
