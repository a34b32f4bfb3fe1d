#include "platform/term/restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#include "platform/file/file.hpp"

namespace tovra::platform::term::restore {
namespace {

constexpr std::size_t capacity = 1024;

// Two copies of each sequence: a writer fills the one not in use and then
// flips the index, so a handler never reads a half-written sequence.
struct Sequence {
  char bytes[2][capacity];
  std::atomic<std::size_t> length[2];
  std::atomic<int> current{0};
};

Sequence restoreBytes;
Sequence resumeBytes;
std::mutex setMutex;

// What a give-back has left to do.
enum Armed : int {
  Nothing = 0,        // the terminal is not ours
  Taken = 1,          // the bytes and the termios restore it
  TermiosOnly = 2,    // the owner has written the bytes (BeginRestore)
  StoppedByTstp = 3,  // given back for SIGTSTP; taken again once continued
};
std::atomic<int> armed{Nothing};
std::atomic<bool> handlersInstalled{false};
int ttyFd = -1;
int wakeWriteFd = -1;
termios savedTermios;
termios rawTermios;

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
std::terminate_handler previousTerminate = nullptr;
char altStack[64 * 1024];

void store(Sequence& seq, std::string_view bytes) {
  if (bytes.size() > capacity) bytes = bytes.substr(0, capacity);
  int next = 1 - seq.current.load();
  std::memcpy(seq.bytes[next], bytes.data(), bytes.size());
  seq.length[next].store(bytes.size());
  seq.current.store(next);
}

void writeSequence(const Sequence& seq) {
  int i = seq.current.load();
  const char* p = seq.bytes[i];
  std::size_t left = seq.length[i].load();
  while (left > 0) {
    ssize_t n = ::write(ttyFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing more to do
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::atomic<void (*)()> wakeHook{nullptr};

void wake(char byte) {
  if (wakeWriteFd >= 0) {
    ssize_t ignored = ::write(wakeWriteFd, &byte, 1);
    (void)ignored;
  }
  if (auto hook = wakeHook.load()) hook();
}

void onFatalSignal(int sig) {
  int savedErrno = errno;
  file::RemoveUnfinishedSave();
  RestoreTerminal();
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
    wake('E');
  } else if (!(routing.load() && sig == SIGHUP)) {
    onFatalSignal(sig);
  }
  errno = savedErrno;
}

void onResize(int) {
  int savedErrno = errno;
  wake('W');
  errno = savedErrno;
}

// Gives the terminal back and stops for real. Once continued, onContinue
// tells the owner, which takes the terminal again (TakeAgain).
void onStop(int) {
  int savedErrno = errno;
  int taken = Taken;
  if (armed.compare_exchange_strong(taken, StoppedByTstp)) {
    writeSequence(restoreBytes);
    ::tcsetattr(ttyFd, TCSANOW, &savedTermios);
  } else if (taken != StoppedByTstp) {
    // Given back by the owner, or being given back: not to be taken again.
    // Stopped again before the owner took it again, it stays owed.
    RestoreTerminal();
  }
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
// the owner takes the terminal again whatever stopped the process.
void onContinue(int) {
  int savedErrno = errno;
  wake('C');
  errno = savedErrno;
}

void onTerminate() {
  file::RemoveUnfinishedSave();
  RestoreTerminal();
  if (previousTerminate) previousTerminate();
  std::abort();
}

void onExit() { RestoreTerminal(); }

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

void installHandlers() {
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

void removeHandlers() {
  if (!handlersInstalled.exchange(false)) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (installed[sig]) ::sigaction(sig, &previousActions[sig], nullptr);
    installed[sig] = false;
  }
  std::set_terminate(previousTerminate);
}

}  // namespace

void RestoreTerminal() {
  int state = armed.exchange(Nothing);
  if (state == Taken) writeSequence(restoreBytes);
  if (state == Taken || state == TermiosOnly) ::tcsetattr(ttyFd, TCSANOW, &savedTermios);
}

void TakeAgain() {
  int state = armed.load();
  if (state == Taken) {
    // Stopped from outside, or only continued: the terminal may be as the
    // editor left it or as the shell put it back. Giving it back first
    // makes the take-over below the only one in force, so that the modes
    // that stack (the extended keyboard's flags) are pushed once.
    writeSequence(restoreBytes);
  } else if (state != StoppedByTstp || !armed.compare_exchange_strong(state, Taken)) {
    return;  // not ours any more
  }
  ::tcsetattr(ttyFd, TCSANOW, &rawTermios);
  writeSequence(resumeBytes);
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

void SetWakeHook(void (*hook)()) { wakeHook.store(hook); }

void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void Arm(int fd, const termios& saved, const termios& raw, int wakeFd, bool handleSignals) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(onExit); });
  ttyFd = fd;
  savedTermios = saved;
  rawTermios = raw;
  wakeWriteFd = wakeFd;
  armed.store(Taken);
  if (handleSignals) installHandlers();
}

void SetSequences(std::string_view restore, std::string_view resume) {
  std::lock_guard lock(setMutex);
  store(restoreBytes, restore);
  store(resumeBytes, resume);
}

bool BeginRestore() {
  int expected = Taken;
  if (!armed.compare_exchange_strong(expected, TermiosOnly)) return false;
  writeSequence(restoreBytes);
  return true;
}

void FinishRestore() {
  // Without BeginRestore (a take-over that failed) nothing was changed to give back.
  if (armed.exchange(Nothing) == TermiosOnly) ::tcsetattr(ttyFd, TCSAFLUSH, &savedTermios);
  removeHandlers();
  wakeWriteFd = -1;
}

}  // namespace tovra::platform::term::restore
