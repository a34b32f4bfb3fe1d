#include "platform/signals/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

namespace tovra::platform::signals {
namespace {

// The hooks of each moment, in the order added. A slot is filled before the
// count that shows it, so a handler never runs a half-written one.
constexpr std::size_t hooksPerMoment = 4;
constexpr int moments = static_cast<int>(Moment::EndingNoted) + 1;

struct Hooks {
  struct Slot {
    Hook hook = nullptr;
    void* context = nullptr;
  };
  Slot slots[hooksPerMoment];
  std::atomic<std::size_t> count{0};
};

Hooks hooks[moments];
std::mutex addMutex;

void run(Moment moment) {
  const Hooks& h = hooks[static_cast<int>(moment)];
  const std::size_t count = h.count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) h.slots[i].hook(h.slots[i].context);
}

// Signals that end the process. The faults and the usual ways to end a
// program are handled whatever handled them before (a sanitizer's report
// runs after the terminal is back); the others only while nothing else
// handles them, since a profiler's SIGPROF or a host's SIGUSR1 do not end
// the process.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The usual ways to ask a program to end, which the owner may route.
constexpr int endingSignals[] = {SIGTERM, SIGQUIT, SIGHUP, SIGINT};
// Faults of their own kind, which end the process at once.
constexpr int defaultFatalSignals[] = {SIGSYS, SIGTRAP, SIGSTKFLT};
// Not faults: signals from another program, a timer or a limit, which end
// a process only by default, as the real-time ones do too. They are taken
// as the usual ways to end, so that the owner may keep the user's work.
constexpr int defaultEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR};
struct sigaction previousActions[NSIG];
bool installed[NSIG];
std::atomic<bool> handlersInstalled{false};
std::terminate_handler previousTerminate = nullptr;
char altStack[64 * 1024];

void onFatalSignal(int sig) {
  int savedErrno = errno;
  run(Moment::FatalEnd);
  // Die by the same signal, through whatever handled it before us.
  ::sigaction(sig, &previousActions[sig], nullptr);
  ::raise(sig);
  errno = savedErrno;
}

std::atomic<bool> routing{false};
std::atomic<int> notedEnding{0};

// A hang-up comes more than once (from the terminal, then again when the
// session's leader exits) and says no more than that the terminal has gone,
// so only a second signal of another kind hurries the end.
void onEndingSignal(int sig) {
  int savedErrno = errno;
  int none = 0;
  if (routing.load() && notedEnding.compare_exchange_strong(none, sig)) {
    run(Moment::EndingNoted);
  } else if (!(routing.load() && sig == SIGHUP)) {
    onFatalSignal(sig);
  }
  errno = savedErrno;
}

void onResize(int) {
  int savedErrno = errno;
  run(Moment::Resized);
  errno = savedErrno;
}

// Lets the hooks give back what a stop must not keep, and stops for real.
// Once continued, onContinue tells the owner.
void onStop(int) {
  int savedErrno = errno;
  run(Moment::Stop);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(SIGTSTP);
  // Continued.
  struct sigaction again {};
  again.sa_handler = onStop;
  ::sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &again, nullptr);
  errno = savedErrno;
}

// SIGCONT ends every stop, SIGTSTP's and SIGSTOP's, which no handler sees:
// while stopped, a shell may have set the termios and the modes back, so
// the owner is told whatever stopped the process.
void onContinue(int) {
  int savedErrno = errno;
  run(Moment::Continued);
  errno = savedErrno;
}

void onTerminate() {
  run(Moment::FatalEnd);
  if (previousTerminate) previousTerminate();
  std::abort();
}

// What a handler is installed over: the default action or any handler, or
// even an ignored signal.
enum class Over { AnyHandler, DefaultOnly, EvenIgnored };

// The signals the process ignores and those it handles, as the kernel
// keeps them: one read of /proc/self/status tells for every signal what a
// query per signal would, so that installing a handler takes one system
// call. Without /proc, each signal is asked in turn.
struct Dispositions {
  bool known = false;
  std::uint64_t ignored = 0;
  std::uint64_t caught = 0;
};

std::uint64_t hexField(std::string_view status, std::string_view name) {
  std::size_t at = status.find(name);
  if (at == std::string_view::npos) return 0;
  std::uint64_t value = 0;
  for (char c : status.substr(at + name.size())) {
    if (c == '\t' || c == ' ') continue;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

Dispositions readDispositions() {
  Dispositions d;
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return d;
  char text[8192];
  ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  std::string_view status(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (status.find("SigCgt:") == std::string_view::npos) return d;
  d.known = true;
  d.ignored = hexField(status, "SigIgn:");
  d.caught = hexField(status, "SigCgt:");
  return d;
}

void install(const Dispositions& now, int sig, void (*handler)(int), int flags, Over over = Over::AnyHandler) {
  struct sigaction previous {};
  bool ignored = false, handled = false;
  const std::uint64_t bit = std::uint64_t{1} << (sig - 1);
  if (now.known) {
    ignored = (now.ignored & bit) != 0;
    handled = (now.caught & bit) != 0;
  } else {
    ::sigaction(sig, nullptr, &previous);
    handled = (previous.sa_flags & SA_SIGINFO) != 0 || (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL);
    ignored = !handled && previous.sa_handler == SIG_IGN;
  }
  // A signal the process was told to ignore (nohup, a background job) stays
  // ignored, unless its handler changes nothing of what the signal does.
  if (ignored && over != Over::EvenIgnored) return;
  if (over == Over::DefaultOnly && (ignored || handled)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  if (::sigaction(sig, &action, &previousActions[sig]) == 0) installed[sig] = true;
}

}  // namespace

void AddHook(Moment moment, Hook hook, void* context) {
  std::lock_guard lock(addMutex);
  Hooks& h = hooks[static_cast<int>(moment)];
  const std::size_t count = h.count.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i)
    if (h.slots[i].hook == hook && h.slots[i].context == context) return;
  if (count == hooksPerMoment) std::abort();  // a fixed set of hooks outgrew its room
  h.slots[count] = {hook, context};
  h.count.store(count + 1, std::memory_order_release);
}

void Install() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);
  }
  const Dispositions now = readDispositions();
  for (int sig : fatalSignals) install(now, sig, onFatalSignal, SA_ONSTACK);
  for (int sig : endingSignals) install(now, sig, onEndingSignal, SA_ONSTACK);
  for (int sig : defaultFatalSignals) install(now, sig, onFatalSignal, SA_ONSTACK, Over::DefaultOnly);
  for (int sig : defaultEndingSignals) install(now, sig, onEndingSignal, SA_ONSTACK, Over::DefaultOnly);
  // One the program uses already has its handler and is left alone.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(now, sig, onEndingSignal, SA_ONSTACK, Over::DefaultOnly);
  install(now, SIGWINCH, onResize, SA_RESTART);
  install(now, SIGTSTP, onStop, SA_RESTART);
  // An ignored SIGCONT continues the process all the same; only the
  // handler tells that it was stopped.
  install(now, SIGCONT, onContinue, SA_RESTART, Over::EvenIgnored);
  previousTerminate = std::set_terminate(onTerminate);
  handlersInstalled.store(true);
}

void Remove() {
  if (!handlersInstalled.exchange(false)) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (installed[sig]) ::sigaction(sig, &previousActions[sig], nullptr);
    installed[sig] = false;
  }
  std::set_terminate(previousTerminate);
}

void RouteEndingSignals(bool on) { routing.store(on); }

int EndingSignal() { return notedEnding.load(); }

void EndBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal whose default is not to end the process
}

std::string SignalName(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX)
    return sig == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  if (const char* abbreviation = sigabbrev_np(sig)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(sig);
}

void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tovra::platform::signals
