#include "platform/term/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/signals/signals.hpp"
#include "platform/term/restore.hpp"
#include "platform/term/wake.hpp"

namespace tovra::platform::term {
namespace {

using Clock = std::chrono::steady_clock;

// The alternate screen, cleared.
constexpr std::string_view enterScreen = "\x1b[?1049h\x1b[0m\x1b[2J";
// Cursor hidden; no autowrap, so that the bottom-right cell cannot scroll;
// cursor keys and keypad in application mode.
constexpr std::string_view takeModes = "\x1b[?25l\x1b[?7l\x1b[?1h\x1b=";
// Every mode the program changes, asked for before it changes any, to give
// them back as they were: the cursor keys, the keypad (DECNKM), autowrap,
// the cursor, mouse reporting and bracketed paste.
constexpr int queriedModes[] = {1, 7, 25, 66, 1000, 1002, 1003, 1006, 2004};
constexpr int mouseAndPasteModes[] = {1006, 1003, 1002, 1000, 2004};
constexpr std::string_view mouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view mouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view pasteOn = "\x1b[?2004h";
constexpr std::string_view pasteOff = "\x1b[?2004l";
constexpr std::string_view kittyPush = "\x1b[>25u";
constexpr std::string_view kittyPop = "\x1b[<u";
constexpr std::string_view modifyOtherKeysOn = "\x1b[>4;2m";
constexpr std::string_view syncBegin = "\x1b[?2026h";
constexpr std::string_view syncEnd = "\x1b[?2026l";

// What Init writes, in one piece. The terminal answers in the order it
// reads, so the modes are asked for before anything changes them. The
// keyboard queries come on the alternate screen: some terminals take
// CSI ? u for a cursor restore. DA1 last, which nearly every terminal
// answers.
std::string startupSequence() {
  std::string out;
  for (int mode : queriedModes) out += fmt::format("\x1b[?{}$p", mode);
  out += enterScreen;
  out += "\x1b[?u\x1b[?2026$p\x1b[?4m\x1b[c";
  out += takeModes;
  return out;
}

std::string errnoText() { return std::strerror(errno); }

int positiveEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  return (end != value && *end == '\0' && n > 0 && n < 100000) ? static_cast<int>(n) : 0;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
      continue;
    }
    if (n <= 0) return;  // the terminal is gone; the reader reports it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The event loop's thread waits for a key in a plain read of the terminal.
// A wake-up (a signal's byte on the pipe, an event posted from another
// thread, Fini) is noted in wakePending, which the loop looks at before it
// reads; while it reads, the waker also puts the terminal into non-blocking
// mode and sends the loop's thread nudgeSignal. Its handler does nothing and
// restarts what it interrupted, so the read starts again, finds the
// terminal non-blocking and returns; any other call it lands in goes on.
// Process-wide, as there is one screen at a time. Async-signal-safe.
std::atomic<pid_t> readingThread{0};
std::atomic<bool> wakePending{false};
std::atomic<int> nudgeFd{-1};
std::atomic<int> nudgeSignal{0};

void onNudge(int) {}

void nudgeLoop() {
  wakePending.store(true);
  const pid_t thread = readingThread.load();
  const int fd = nudgeFd.load();
  if (thread == 0 || fd < 0) return;
  const int savedErrno = errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ::tgkill(::getpid(), thread, nudgeSignal.load());
  errno = savedErrno;
}

void clearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::expected<std::unique_ptr<TerminalScreen>, Error> TerminalScreen::Create(TerminalOptions options) {
  int fd = ::open(options.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error(fmt::format("open {}: {}", options.Path, errnoText())));
  if (!::isatty(fd)) {
    ::close(fd);
    return std::unexpected(Error(fmt::format("{} is not a terminal", options.Path)));
  }
  return std::unique_ptr<TerminalScreen>(new TerminalScreen(fd, std::move(options)));
}

TerminalScreen::TerminalScreen(int fd, TerminalOptions options)
    : fd_(fd),
      options_(std::move(options)),
      encoder_(options_.Colors.value_or(DetectColorMode(std::getenv("COLORTERM"), std::getenv("TERM")))) {}

TerminalScreen::~TerminalScreen() {
  Fini();
  for (int fd : {wakeRead_, wakeWrite_, loopWake_, takeOverTimer_, loopPoll_}) {
    if (fd >= 0) ::close(fd);
  }
  ::close(fd_);
}

ScreenSize TerminalScreen::readSize() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  int columns = positiveEnv("COLUMNS");
  int lines = positiveEnv("LINES");
  if (columns > 0 && lines > 0) return {columns, lines};
  return {80, 24};
}

MaybeError TerminalScreen::Init() {
  if (initialised_) return std::nullopt;
  if (::tcgetattr(fd_, &saved_) != 0) return Error(fmt::format("tcgetattr {}: {}", options_.Path, errnoText()));
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return Error(fmt::format("pipe: {}", errnoText()));
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // Without these the reader thread alone reads the terminal.
  loopWake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  takeOverTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  // The loop waits on an epoll set made once, not on a poll list it would
  // hand the kernel at every key.
  loopPoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  handOver_ = loopWake_ >= 0 && takeOverTimer_ >= 0 && loopPoll_ >= 0;
  for (int fd : {fd_, wakeRead_, loopWake_}) {
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = fd;
    if (handOver_ && ::epoll_ctl(loopPoll_, EPOLL_CTL_ADD, fd, &watch) != 0) handOver_ = false;
  }
  if (handOver_) {
    // The loop waits in a plain read only where a nudge can end that read.
    nudgeSignal.store(SIGRTMIN + 1);
    struct sigaction nudge {};
    nudge.sa_handler = onNudge;
    ::sigemptyset(&nudge.sa_mask);
    nudge.sa_flags = SA_RESTART;
    nudgeable_ = ::sigaction(nudgeSignal.load(), &nudge, nullptr) == 0;
    if (nudgeable_) {
      // A mask inherited through exec would hold the nudge back.
      sigset_t only;
      ::sigemptyset(&only);
      ::sigaddset(&only, nudgeSignal.load());
      ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      wakePending.store(false);
      nudgeFd.store(fd_);
      restore::SetWakeHook(nudgeLoop);
    }
  }

  raw_ = saved_;
  ::cfmakeraw(&raw_);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;

  ScreenSize size = readSize();
  cells_.Resize(size.Width, size.Height);
  {
    std::lock_guard lock(mutex_);
    publishRestoreSequences();
  }
  // The handlers come first, so that no moment is left without a way back.
  restore::Arm(fd_, saved_, raw_, wakeWrite_, options_.HandleSignals);
  if (::tcsetattr(fd_, TCSAFLUSH, &raw_) != 0) {
    Error err(fmt::format("tcsetattr {}: {}", options_.Path, errnoText()));
    restore::FinishRestore();
    return err;
  }
  {
    std::lock_guard lock(mutex_);
    holding_ = options_.TakeOverWithFirstFrame;
    writeLocked(startupSequence());
  }
  queryDeadline_ = Clock::now() + options_.QueryWait;
  initialised_ = true;
  PostEvent(ResizeEvent{size.Width, size.Height});
  // Held back, the queries have not gone out, so there is nothing to read
  // before the first frame: the reader thread is made after it.
  if (!options_.TakeOverWithFirstFrame) startReader();
  return std::nullopt;
}

void TerminalScreen::startReader() {
  if (!reader_.joinable()) reader_ = std::thread([this] { readLoop(); });
}

void TerminalScreen::Fini() {
  if (!initialised_ || finished_) return;
  finished_ = true;
  {
    // Ended before the first frame: the take-over goes out before the
    // give-back, so the terminal sees the one undo the other.
    std::lock_guard lock(mutex_);
    releaseLocked();
  }
  {
    // A thread reading in PollEvent stops first: the decoder is drained below.
    std::unique_lock lock(queueMutex_);
    quit_ = true;
    if (loopPolling_) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(loopWake_, &one, sizeof one);
      (void)ignored;
      nudgeLoop();
    }
    queueReady_.wait(lock, [&] { return !loopPolling_; });
  }
  // The reader thread ends whether it reads (the pipe) or waits (the timer).
  const char quit = static_cast<char>(Wake::Quit);
  ssize_t ignored = ::write(wakeWrite_, &quit, 1);
  (void)ignored;
  if (handOver_) setTakeOverTimer(std::chrono::nanoseconds(1));
  if (reader_.joinable()) reader_.join();
  if (nudgeable_) {
    // Nothing reads in the loop any more: no nudges, and the terminal
    // blocking again. The handler stays: a nudge on its way must not end
    // the process, as the signal's default action would.
    restore::SetWakeHook(nullptr);
    nudgeFd.store(-1);
    clearNonBlocking(fd_);
    nudgeable_ = false;
  }
  // Ended before the terminal answered the start-up queries: the answers
  // tell how to give the modes back, so they are worth a short wait, and
  // read here they do not reach the shell. Not the rest of QueryWait: a
  // terminal that never answers would hold up every early exit.
  if (!decided_) awaitReplies(Clock::now() + options_.AnswerWaitAtGiveBack);
  {
    std::lock_guard lock(mutex_);
    if (!features_.Decided) originalModes_ = decoder_.Replies().Modes;
    publishRestoreSequences();
  }
  // Giving the terminal back flushes what it sent and nobody read; the
  // editor does not wait for answers it never got.
  restore::BeginRestore();
  restore::FinishRestore();
  {
    std::lock_guard lock(queueMutex_);
    if (!lost_) lostReason_ = "the screen is finalised";
    lost_ = true;
  }
  queueReady_.notify_all();
}

bool TerminalScreen::readAndDrop(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(wait.count()));
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || !(p.revents & POLLIN)) return false;
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) return false;
  std::vector<Event> dropped;
  decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), Clock::now(), dropped);
  return true;
}

void TerminalScreen::awaitReplies(Clock::time_point until) {
  const Clock::time_point deadline = std::min(until, queryDeadline_);
  while (!decoder_.Replies().PrimaryAttributes) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !readAndDrop(left)) return;
  }
}

void TerminalScreen::publishRestoreSequences() {
  // As the terminal had it before take-over, by its DECRQM answer; a mode
  // it did not answer for comes back in its usual state.
  auto wasSet = [&](int mode, bool byDefault) {
    auto it = originalModes_.find(mode);
    if (it == originalModes_.end()) return byDefault;
    if (it->second == 1 || it->second == 3) return true;
    if (it->second == 2 || it->second == 4) return false;
    return byDefault;
  };
  auto mode = [&](int number, bool byDefault) {
    return fmt::format("\x1b[?{}{}", number, wasSet(number, byDefault) ? 'h' : 'l');
  };
  std::string give;
  if (features_.SynchronizedOutput) give += syncEnd;
  give += "\x1b[0m";
  // Every mouse mode off first: the tracking modes replace one another, so
  // one that was on comes back only after the others are off.
  for (int number : mouseAndPasteModes) give += fmt::format("\x1b[?{}l", number);
  for (int number : mouseAndPasteModes) {
    if (wasSet(number, false)) give += fmt::format("\x1b[?{}h", number);
  }
  if (features_.KittyKeyboard) give += kittyPop;
  if (features_.ModifyOtherKeys) {
    give += savedModifyOtherKeys_ ? fmt::format("\x1b[>4;{}m", *savedModifyOtherKeys_) : std::string("\x1b[>4m");
  }
  give += mode(1, false);
  give += wasSet(66, false) ? "\x1b=" : "\x1b>";
  give += mode(7, true);
  give += mode(25, true);
  give += "\x1b[?1049l";

  std::string resume = std::string(enterScreen) + std::string(takeModes);
  if (features_.KittyKeyboard) resume += kittyPush;
  if (features_.ModifyOtherKeys) resume += modifyOtherKeysOn;
  if (mouse_) resume += mouseOn;
  if (paste_) resume += pasteOn;
  restore::SetSequences(give, resume);
}

void TerminalScreen::writeLocked(std::string_view bytes) {
  if (holding_) {
    held_ += bytes;
    return;
  }
  writeAll(fd_, bytes);
}

void TerminalScreen::releaseLocked() {
  if (!holding_) return;
  holding_ = false;
  writeAll(fd_, held_);
  held_ = std::string();
  // The queries went out only now: their answers are waited for from here,
  // however long start-up took.
  queryDeadline_ = Clock::now() + options_.QueryWait;
}

void TerminalScreen::Show() {
  if (!initialised_ || finished_) return;
  std::lock_guard lock(mutex_);
  frame_.clear();
  if (features_.SynchronizedOutput) frame_ += syncBegin;
  std::size_t start = frame_.size();
  encoder_.Encode(cells_, style_, frame_);
  if (frame_.size() != start) {  // else nothing changed: only what is held goes out
    if (features_.SynchronizedOutput) frame_ += syncEnd;
    writeLocked(frame_);
    if (++framesSent_ == 1) firstFrameStyle_ = style_;
  }
  releaseLocked();
  startReader();
}

void TerminalScreen::Sync() {
  if (!initialised_ || finished_) return;
  ScreenSize size = readSize();
  // The size announced at start is answered by the first frame, drawn on
  // the screen the take-over cleared: when the first resync comes right
  // after it, at that size, the terminal already shows every cell.
  const bool shown = syncs_++ == 0 && framesSent_ == 1 && size == cells_.Size() && style_ == firstFrameStyle_;
  if (shown) return;
  cells_.Resize(size.Width, size.Height);
  std::lock_guard lock(mutex_);
  frame_.clear();
  if (features_.SynchronizedOutput) frame_ += syncBegin;
  AppendSgr(style_, encoder_.Mode(), frame_);
  frame_ += "\x1b[H\x1b[2J";
  encoder_.Forget();
  cells_.Invalidate();
  encoder_.Encode(cells_, style_, frame_);
  if (features_.SynchronizedOutput) frame_ += syncEnd;
  writeLocked(frame_);
  releaseLocked();
  startReader();
}

void TerminalScreen::takeAgain() {
  std::lock_guard lock(mutex_);
  restore::TakeAgain();
}

void TerminalScreen::setMode(bool& flag, bool on, std::string_view sequence) {
  std::lock_guard lock(mutex_);
  flag = on;
  if (initialised_ && !finished_) writeLocked(sequence);
  publishRestoreSequences();
}

void TerminalScreen::EnableMouse() { setMode(mouse_, true, mouseOn); }
void TerminalScreen::DisableMouse() { setMode(mouse_, false, mouseOff); }
void TerminalScreen::EnablePaste() { setMode(paste_, true, pasteOn); }
void TerminalScreen::DisablePaste() { setMode(paste_, false, pasteOff); }

TerminalFeatures TerminalScreen::Features() const {
  std::lock_guard lock(mutex_);
  return features_;
}

void TerminalScreen::setTakeOverTimer(std::chrono::nanoseconds after) {
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(after.count() % 1'000'000'000);
  ::timerfd_settime(takeOverTimer_, 0, &when, nullptr);
}

Event TerminalScreen::PollEvent() {
  if (initialised_ && !finished_) {
    // Input wanted before any frame: what is held goes out first, so that
    // the reader always starts after the queries and their deadline.
    {
      std::lock_guard lock(mutex_);
      releaseLocked();
    }
    startReader();
  }
  std::unique_lock lock(queueMutex_);
  while (true) {
    if (!queue_.empty()) {
      Event event = std::move(queue_.front());
      queue_.pop_front();
      if (owner_ == InputOwner::Loop && !inputEnded_ && !quit_) {
        // Busy from now on: the reader thread reads if this lasts. A timer
        // armed for an earlier event is left to run: when it fires the
        // reader thread measures from this event and arms it again for the
        // rest, so a stream of quick keys costs no timer call per key.
        loopBusySince_ = Clock::now();
        if (!takeOverArmed_) {
          takeOverArmed_ = true;
          setTakeOverTimer(takeOverAfter);
        }
      }
      return event;
    }
    if (lost_) return TerminalLostEvent{lostReason_};
    if (owner_ == InputOwner::Loop && !inputEnded_ && !quit_ && !loopPolling_) {
      // A timer still armed is not disarmed: the reader thread finds the
      // loop waiting when it fires and lets it be.
      loopPolling_ = true;
      lock.unlock();
      bool open = pumpInput(true);
      lock.lock();
      loopPolling_ = false;
      loopWoken_ = false;
      if (!open) inputEnded_ = true;
      if (!open || quit_) queueReady_.notify_all();
      continue;
    }
    loopWaiting_ = true;
    queueReady_.wait(lock);
    loopWaiting_ = false;
  }
}

bool TerminalScreen::InputPending() {
  std::lock_guard lock(queueMutex_);
  return !queue_.empty();
}

void TerminalScreen::PostEvent(Event event) {
  bool wake = false;
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(event));
    wake = loopPolling_ && !loopWoken_;
    if (wake) loopWoken_ = true;
  }
  if (wake) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(loopWake_, &one, sizeof one);
    (void)ignored;
    nudgeLoop();
  }
  queueReady_.notify_one();
}

void TerminalScreen::postAll(std::vector<Event>& events) {
  if (events.empty()) return;
  {
    std::lock_guard lock(queueMutex_);
    for (auto& event : events) queue_.push_back(std::move(event));
  }
  events.clear();
  queueReady_.notify_one();
}

void TerminalScreen::loseTerminal(std::string reason) {
  {
    std::lock_guard lock(queueMutex_);
    if (lost_) return;
    lost_ = true;
    lostReason_ = reason;
    queue_.push_back(TerminalLostEvent{std::move(reason)});
  }
  queueReady_.notify_all();
}

namespace {
bool insideTmux() {
  const char* tmux = std::getenv("TMUX");
  return tmux && *tmux;
}
}  // namespace

void TerminalScreen::decideFeatures() {
  std::lock_guard lock(mutex_);
  if (features_.Decided) return;
  const TerminalReplies& replies = decoder_.Replies();
  originalModes_ = replies.Modes;
  std::string out;
  if (replies.KittyFlags && (replies.KittyBeforeAttributes || !replies.PrimaryAttributes)) {
    out += kittyPush;
    features_.KittyKeyboard = true;
    decoder_.SetExtended(true);
  } else if (replies.ModifyOtherKeys) {
    savedModifyOtherKeys_ = replies.ModifyOtherKeys;
    out += modifyOtherKeysOn;
    features_.ModifyOtherKeys = true;
  } else if (insideTmux()) {
    // tmux answers no keyboard query, yet with extended-keys on it sends
    // modified keys (ctrl+digit, ctrl+shift+letter) only to an application
    // that asked for modifyOtherKeys.
    out += modifyOtherKeysOn;
    features_.ModifyOtherKeys = true;
  }
  auto sync = replies.Modes.find(2026);
  features_.SynchronizedOutput = sync != replies.Modes.end() && (sync->second == 1 || sync->second == 2);
  features_.Decided = true;
  if (!out.empty()) writeLocked(out);
  publishRestoreSequences();
}

void TerminalScreen::readLoop() {
  while (true) {
    {
      std::unique_lock lock(queueMutex_);
      while (owner_ != InputOwner::Reader) {
        if (quit_ || inputEnded_) return;
        lock.unlock();
        pollfd timer{takeOverTimer_, POLLIN, 0};
        ::poll(&timer, 1, -1);
        std::uint64_t expirations;
        ssize_t ignored = ::read(takeOverTimer_, &expirations, sizeof expirations);
        (void)ignored;
        lock.lock();
        takeOverArmed_ = false;
        if (quit_ || inputEnded_) return;
        if (owner_ != InputOwner::Loop || loopPolling_) continue;  // the loop waits for input: nothing to do
        // The loop has been busy with one event long enough: read for it.
        // Busy with a later event, it gets the rest of that event's time.
        const auto busy = Clock::now() - loopBusySince_;
        if (busy >= takeOverAfter / 2) {
          owner_ = InputOwner::Reader;
        } else {
          takeOverArmed_ = true;
          setTakeOverTimer(takeOverAfter - busy);
        }
      }
    }
    if (!pumpInput(false)) {
      std::lock_guard lock(queueMutex_);
      inputEnded_ = true;
      queueReady_.notify_all();
      return;
    }
    std::lock_guard lock(queueMutex_);
    if (handOver_ && loopWaiting_ && !quit_) {
      // The loop waits again: it reads from now on.
      owner_ = InputOwner::Loop;
      queueReady_.notify_all();
    }
  }
}

bool TerminalScreen::pumpInput(bool loop) {
  auto now = Clock::now();
  std::optional<Clock::time_point> deadline = decoder_.Deadline();
  if (!decided_ && (!deadline || queryDeadline_ < *deadline)) deadline = queryDeadline_;
  int timeout = -1;
  if (deadline) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
  }
  // With nothing to time, the loop waits in a plain read of the terminal;
  // woken out of it, it looks at everything at once below, without waiting.
  int readError = 0;
  bool readDone = false;
  if (loop && timeout < 0 && nudgeable_) {
    switch (readWhileIdle(readError)) {
      case IdleRead::Read:
        readDone = true;
        break;
      case IdleRead::Lost:
        return false;
      case IdleRead::Woken:
        timeout = 0;
        break;
    }
  }
  if (!readDone && !awaitInput(loop, timeout, readError)) return false;
  now = Clock::now();
  decoder_.Expire(now, decoded_);
  postAll(decoded_);
  if (!decided_ && (decoder_.Replies().PrimaryAttributes || now >= queryDeadline_)) {
    decideFeatures();
    decided_ = true;
  }
  return true;
}

bool TerminalScreen::awaitInput(bool loop, int timeout, int readError) {
  // What came, as poll flags: the terminal, the signal pipe, the loop's wake-up.
  short tty = 0, wake = 0, woken = 0;
  int ready;
  if (loop) {
    epoll_event events[3];
    ready = ::epoll_wait(loopPoll_, events, 3, timeout);
    for (int i = 0; i < ready; ++i) {
      auto flags = static_cast<short>(((events[i].events & EPOLLIN) ? POLLIN : 0) |
                                      ((events[i].events & EPOLLHUP) ? POLLHUP : 0) |
                                      ((events[i].events & EPOLLERR) ? POLLERR : 0));
      (events[i].data.fd == fd_ ? tty : events[i].data.fd == wakeRead_ ? wake : woken) = flags;
    }
  } else {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    ready = ::poll(fds, 2, timeout);
    tty = fds[0].revents;
    wake = fds[1].revents;
  }
  if (ready < 0 && errno != EINTR) {
    loseTerminal(fmt::format("poll: {}", errnoText()));
    return false;
  }
  if (ready > 0 && (woken & POLLIN)) {
    std::uint64_t count;
    ssize_t ignored = ::read(loopWake_, &count, sizeof count);
    (void)ignored;
  }
  if (ready > 0 && (wake & POLLIN)) {
    char wake[64];
    bool resized = false;
    bool continued = false;
    bool ending = false;
    ssize_t n;
    while ((n = ::read(wakeRead_, wake, sizeof wake)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        const auto why = static_cast<Wake>(wake[i]);
        if (why == Wake::Quit) return false;
        if (why == Wake::EndingSignal) ending = true;
        if (why == Wake::Continued) continued = true;
        if (why == Wake::Resized) resized = true;
      }
    }
    // Taken again once however often it was continued; then, as after a
    // resize, the whole screen is drawn again.
    if (continued) takeAgain();
    if (resized || continued) {
      ScreenSize size = readSize();
      PostEvent(ResizeEvent{size.Width, size.Height});
    }
    if (ending) PostEvent(EndingSignalEvent{signals::EndingSignal()});
  }
  if (ready > 0 && (tty & POLLIN)) {
    if (!readInput()) return false;
  } else if (ready > 0 && (tty & (POLLHUP | POLLERR | POLLNVAL))) {
    loseTerminal("the terminal hung up");
    return false;
  } else if (ready == 0 && readError != 0) {
    // The plain read failed, and the terminal says nothing of why.
    loseTerminal(fmt::format("read: {}", std::strerror(readError)));
    return false;
  }
  return true;
}

TerminalScreen::IdleRead TerminalScreen::readWhileIdle(int& error) {
  static thread_local const pid_t thisThread = ::gettid();
  error = 0;
  readingThread.store(thisThread);
  if (wakePending.exchange(false)) {
    readingThread.store(0);
    clearNonBlocking(fd_);  // the waker may have seen this thread reading
    return IdleRead::Woken;
  }
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  const int readErrno = errno;
  readingThread.store(0);
  if (n > 0) {
    feedInput(std::string_view(buf, static_cast<std::size_t>(n)));
    return IdleRead::Read;
  }
  if (n == 0) {
    loseTerminal("the terminal closed");
    return IdleRead::Lost;
  }
  // A nudge leaves the terminal non-blocking (EAGAIN) or interrupts the read.
  clearNonBlocking(fd_);
  if (readErrno != EAGAIN && readErrno != EINTR) error = readErrno;
  return IdleRead::Woken;
}

bool TerminalScreen::readInput() {
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    loseTerminal(n == 0 ? "the terminal closed" : fmt::format("read: {}", errnoText()));
    return false;
  }
  feedInput(std::string_view(buf, static_cast<std::size_t>(n)));
  return true;
}

void TerminalScreen::feedInput(std::string_view bytes) {
  decoder_.Feed(bytes, Clock::now(), decoded_);
  postAll(decoded_);
}

}  // namespace tovra::platform::term
