#include "platform/term/watchdog.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/term/restore.hpp"

namespace tovra::platform::term {
namespace {

constexpr int watchdogSignal = SIGALRM;

struct Place {
  char name[256];
  std::size_t length = 0;
  int line = 0;
};

// Two copies: the noting side fills the one not in use and then flips the
// index, so that the handler never reads a half-written place.
Place places[2];
std::atomic<int> currentPlace{0};

char whatText[512];
std::size_t whatLength = 0;

// Every noted place is a sign that the work still moves. The timer looks
// at this count every lookInterval from a little before the time given,
// and fires once it has not changed between two looks: so work that a stop
// of the process (or a loaded machine) held up but that still moves is not
// taken for stuck, while stuck work ends at the time given.
constexpr std::chrono::milliseconds lookInterval{250};
std::atomic<unsigned> notes{0};
unsigned notesAtLastLook = 0;
bool looked = false;

timer_t timer;
// The timer's signal carries this address, which tells it from a SIGALRM
// that someone sent.
char timerCookie;
struct sigaction previousAction;

// Appends to a fixed buffer, cutting what does not fit; async-signal-safe.
struct Line {
  char bytes[1024];
  std::size_t length = 0;

  void Append(const char* text, std::size_t size) {
    size = std::min(size, sizeof bytes - length);
    std::memcpy(bytes + length, text, size);
    length += size;
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void AppendNumber(int n) {
    char digits[16];
    std::size_t count = 0;
    do {
      digits[sizeof digits - 1 - count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0 && count < sizeof digits);
    Append(digits + sizeof digits - count, count);
  }
};

void writeAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void fire() {
  restore::RestoreTerminal();
  const Place& place = places[currentPlace.load()];
  Line line;
  line.Append("[tovra-error] ");
  line.Append(place.name, place.length);
  if (place.line > 0) {
    line.Append(":");
    line.AppendNumber(place.line);
  }
  line.Append(": ");
  line.Append(whatText, whatLength);
  line.Append("\n");
  writeAll(STDERR_FILENO, line.bytes, line.length);
  ::_exit(1);
}

// A SIGALRM that is not the timer's is handled as it was before.
void passOn(int sig, siginfo_t* info, void* context) {
  if (previousAction.sa_flags & SA_SIGINFO) {
    previousAction.sa_sigaction(sig, info, context);
  } else if (previousAction.sa_handler == SIG_DFL) {
    ::sigaction(sig, &previousAction, nullptr);
    ::raise(sig);  // delivered once this handler returns
  } else if (previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(sig);
  }
}

void look() {
  const unsigned now = notes.load(std::memory_order_relaxed);
  if (looked && now == notesAtLastLook) fire();
  notesAtLastLook = now;
  looked = true;
}

void onSignal(int sig, siginfo_t* info, void* context) {
  if (info->si_code == SI_TIMER && info->si_value.sival_ptr == &timerCookie) {
    look();
    return;
  }
  int savedErrno = errno;
  passOn(sig, info, context);
  errno = savedErrno;
}

timespec timespecOf(std::chrono::milliseconds span) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(span.count() / 1000);
  t.tv_nsec = static_cast<long>(span.count() % 1000) * 1'000'000;
  if (t.tv_sec == 0 && t.tv_nsec == 0) t.tv_nsec = 1;  // zero would disarm the timer
  return t;
}

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds after, std::string_view what) {
  whatLength = std::min(what.size(), sizeof whatText);
  std::memcpy(whatText, what.data(), whatLength);
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  if (::sigaction(watchdogSignal, &action, &previousAction) != 0) return;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = watchdogSignal;
  event.sigev_value.sival_ptr = &timerCookie;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    ::sigaction(watchdogSignal, &previousAction, nullptr);
    return;
  }
  looked = false;
  itimerspec when{};
  when.it_value = timespecOf(std::max(after - lookInterval, std::chrono::milliseconds(0)));
  when.it_interval = timespecOf(lookInterval);
  ::timer_settime(timer, 0, &when, nullptr);
  armed_ = true;
}

Watchdog::~Watchdog() {
  if (!armed_) return;
  ::timer_delete(timer);
  ::sigaction(watchdogSignal, &previousAction, nullptr);
}

void Watchdog::NotePlace(std::string_view name, int line) {
  int next = 1 - currentPlace.load(std::memory_order_relaxed);
  Place& place = places[next];
  place.length = std::min(name.size(), sizeof place.name);
  std::memcpy(place.name, name.data(), place.length);
  place.line = line;
  currentPlace.store(next, std::memory_order_release);
  notes.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace tovra::platform::term
