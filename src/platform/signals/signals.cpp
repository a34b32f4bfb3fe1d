#include "platform/signals/signals.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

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
constexpr int defaultFatalSignals[] = {SIGSYS, SIGTRAP};
// Not faults: signals from another program, a timer or a limit, which end
// a process only by default, as the real-time ones do too. They are taken
// as the usual ways to end, so that the owner may keep the user's work.
// SIGALRM is one of them too, and SIGSTKFLT, which no fault raises here,
// is taken as a fault.
constexpr int seldomEndingSignals[] = {SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR};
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

// One call per signal: the handler goes in and the call answers what was
// there, which is put back when it is to be left alone (an ignored signal,
// or another handler where only the default is replaced). Until the handler
// is known to stay, the signal must not be delivered: the held ones are
// blocked, and a fault's handler meanwhile ends the process by its default.
void install(int sig, void (*handler)(int), int flags, Over over = Over::AnyHandler) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  struct sigaction previous {};
  if (::sigaction(sig, &action, &previous) != 0) return;
  const bool handled =
      (previous.sa_flags & SA_SIGINFO) != 0 || (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL);
  const bool ignored = !handled && previous.sa_handler == SIG_IGN;
  // A signal the process was told to ignore (nohup, a background job) stays
  // ignored, unless its handler changes nothing of what the signal does.
  if ((ignored && over != Over::EvenIgnored) || (over == Over::DefaultOnly && handled)) {
    ::sigaction(sig, &previous, nullptr);
    return;
  }
  previousActions[sig] = previous;
  installed[sig] = true;
}

// The faults, which are never held back: one raised while blocked ends the
// process by its default action, and the kernel would make that the
// process's action for good.
void installFaults() {
  for (int sig : fatalSignals) install(sig, onFatalSignal, SA_ONSTACK);
  for (int sig : defaultFatalSignals) install(sig, onFatalSignal, SA_ONSTACK, Over::DefaultOnly);
}

// The usual ways to end, stop and resize, and SIGALRM, which the start-up
// scripts' watchdog chains to.
void installUsual() {
  for (int sig : endingSignals) install(sig, onEndingSignal, SA_ONSTACK);
  install(SIGALRM, onEndingSignal, SA_ONSTACK, Over::DefaultOnly);
  install(SIGWINCH, onResize, SA_RESTART);
  install(SIGTSTP, onStop, SA_RESTART);
  // An ignored SIGCONT continues the process all the same; only the
  // handler tells that it was stopped.
  install(SIGCONT, onContinue, SA_RESTART, Over::EvenIgnored);
}

void addUsual(sigset_t& set) {
  for (int sig : endingSignals) ::sigaddset(&set, sig);
  for (int sig : {SIGALRM, SIGWINCH, SIGTSTP, SIGCONT}) ::sigaddset(&set, sig);
}

// Those only another program, a timer or a limit sends, seldom and never in
// the first moments of a run: the real-time ones are most of all the calls
// the handlers take. A real-time signal the program uses already has its
// handler and is left alone.
void installSeldom() {
  for (int sig : seldomEndingSignals) install(sig, onEndingSignal, SA_ONSTACK, Over::DefaultOnly);
  install(SIGSTKFLT, onFatalSignal, SA_ONSTACK, Over::DefaultOnly);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, onEndingSignal, SA_ONSTACK, Over::DefaultOnly);
}

void addSeldom(sigset_t& set) {
  for (int sig : seldomEndingSignals) ::sigaddset(&set, sig);
  ::sigaddset(&set, SIGSTKFLT);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::sigaddset(&set, sig);
}

// The signals blocked here that were not blocked before, which Release
// unblocks again; a mask inherited through exec is left as it was.
sigset_t heldHere;
bool seldomHeld = false;

void hold(const sigset_t& set) {
  sigset_t before;
  ::sigemptyset(&before);
  ::pthread_sigmask(SIG_BLOCK, &set, &before);
  for (int sig = 1; sig < NSIG; ++sig)
    if (::sigismember(&set, sig) == 1 && ::sigismember(&before, sig) == 0) ::sigaddset(&heldHere, sig);
}

void release(const sigset_t& set) {
  sigset_t now;
  ::sigemptyset(&now);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (::sigismember(&set, sig) == 1 && ::sigismember(&heldHere, sig) == 1) {
      ::sigaddset(&now, sig);
      ::sigdelset(&heldHere, sig);
    }
  }
  if (!::sigisemptyset(&now)) ::pthread_sigmask(SIG_UNBLOCK, &now, nullptr);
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

void HoldSeldomSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  addUsual(set);
  addSeldom(set);
  hold(set);
  seldomHeld = true;
}

void Install() {
  // One call sets the stack and answers the one before, which a sanitizer
  // may have set and which is then put back.
  stack_t stack{}, before{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  if (::sigaltstack(&stack, &before) == 0 && !(before.ss_flags & SS_DISABLE)) ::sigaltstack(&before, nullptr);
  // Not held from the start, the others are held on this thread while
  // their handlers go in.
  const bool seldomLater = seldomHeld;
  sigset_t set;
  ::sigemptyset(&set);
  addUsual(set);
  if (!seldomLater) {
    addSeldom(set);
    hold(set);
  }
  installFaults();
  installUsual();
  if (!seldomLater) installSeldom();
  release(set);
  previousTerminate = std::set_terminate(onTerminate);
  handlersInstalled.store(true);
}

void InstallHeld() {
  if (!seldomHeld) return;
  seldomHeld = false;
  installSeldom();
  sigset_t set;
  ::sigemptyset(&set);
  addSeldom(set);
  release(set);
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
