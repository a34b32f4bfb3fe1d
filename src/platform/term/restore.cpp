#include "platform/term/restore.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/signals/signals.hpp"
#include "platform/term/input/wake.hpp"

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
int ttyFd = -1;
int wakeWriteFd = -1;
termios savedTermios;
termios rawTermios;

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

void wake(Wake why) {
  if (wakeWriteFd >= 0) {
    const char byte = static_cast<char>(why);
    ssize_t ignored = ::write(wakeWriteFd, &byte, 1);
    (void)ignored;
  }
}

void giveBack(void*) { RestoreTerminal(); }

// Before a stop for SIGTSTP: the terminal is given back, to be taken again
// once continued (TakeAgain).
void giveBackForStop(void*) {
  int taken = Taken;
  if (armed.compare_exchange_strong(taken, StoppedByTstp)) {
    writeSequence(restoreBytes);
    ::tcsetattr(ttyFd, TCSANOW, &savedTermios);
  } else if (taken != StoppedByTstp) {
    // Given back by the owner, or being given back: not to be taken again.
    // Stopped again before the owner took it again, it stays owed.
    RestoreTerminal();
  }
}

void wakeResized(void*) { wake(Wake::Resized); }
void wakeContinued(void*) { wake(Wake::Continued); }
void wakeEnding(void*) { wake(Wake::EndingSignal); }

void addHooks() {
  signals::AddHook(signals::Moment::FatalEnd, giveBack, nullptr);
  signals::AddHook(signals::Moment::Stop, giveBackForStop, nullptr);
  signals::AddHook(signals::Moment::Resized, wakeResized, nullptr);
  signals::AddHook(signals::Moment::Continued, wakeContinued, nullptr);
  signals::AddHook(signals::Moment::EndingNoted, wakeEnding, nullptr);
}

void onExit() { RestoreTerminal(); }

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

void Arm(int fd, const termios& saved, const termios& raw, int wakeFd, bool handleSignals) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(onExit); });
  ttyFd = fd;
  savedTermios = saved;
  rawTermios = raw;
  wakeWriteFd = wakeFd;
  armed.store(Taken);
  addHooks();
  if (handleSignals) signals::Install();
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
  signals::Remove();
  wakeWriteFd = -1;
}

}  // namespace tovra::platform::term::restore
