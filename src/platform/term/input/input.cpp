#include "platform/term/input/input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/signals/signals.hpp"
#include "platform/term/input/wake.hpp"
#include "platform/term/restore.hpp"

namespace tovra::platform::term {
namespace {

using Clock = TerminalInput::Clock;

std::string errnoText() { return std::strerror(errno); }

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

TerminalInput::TerminalInput(int fd, Hooks hooks) : fd_(fd), hooks_(std::move(hooks)) {}

TerminalInput::~TerminalInput() {
  Stop();
  for (int fd : {wakeRead_, wakeWrite_, loopWake_, takeOverTimer_, loopPoll_}) {
    if (fd >= 0) ::close(fd);
  }
}

MaybeError TerminalInput::Open() {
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

  return std::nullopt;
}

void TerminalInput::Start() {
  if (!reader_.joinable()) reader_ = std::thread([this] { readLoop(); });
}

void TerminalInput::Stop() {
  if (wakeWrite_ < 0 || stopped_) return;
  stopped_ = true;
  {
    // A thread reading in Poll stops first: the decoder is drained below.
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
}

void TerminalInput::AwaitAnswers(Clock::time_point until) {
  const Clock::time_point deadline = std::min(until, queryDeadline_);
  while (!decoder_.Replies().PrimaryAttributes) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !readAndDrop(left)) return;
  }
}

void TerminalInput::Finish() {
  {
    std::lock_guard lock(queueMutex_);
    if (!lost_) lostReason_ = "the screen is finalised";
    lost_ = true;
  }
  queueReady_.notify_all();
}

bool TerminalInput::readAndDrop(std::chrono::milliseconds wait) {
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

void TerminalInput::setTakeOverTimer(std::chrono::nanoseconds after) {
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(after.count() % 1'000'000'000);
  ::timerfd_settime(takeOverTimer_, 0, &when, nullptr);
}

Event TerminalInput::Poll() {
  std::unique_lock lock(queueMutex_);
  while (true) {
    if (!queue_.empty()) {
      Event event = std::move(queue_.front());
      queue_.pop_front();
      if (owner_ == Owner::Loop && !inputEnded_ && !quit_) {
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
    if (owner_ == Owner::Loop && !inputEnded_ && !quit_ && !loopPolling_) {
      // A timer still armed is not disarmed: the reader thread finds the
      // loop waiting when it fires and lets it be.
      loopPolling_ = true;
      lock.unlock();
      bool open = pump(true);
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

bool TerminalInput::Pending() {
  std::lock_guard lock(queueMutex_);
  return !queue_.empty();
}

void TerminalInput::Post(Event event) {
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

void TerminalInput::postAll(std::vector<Event>& events) {
  if (events.empty()) return;
  {
    std::lock_guard lock(queueMutex_);
    for (auto& event : events) queue_.push_back(std::move(event));
  }
  events.clear();
  queueReady_.notify_one();
}

void TerminalInput::lose(std::string reason) {
  {
    std::lock_guard lock(queueMutex_);
    if (lost_) return;
    lost_ = true;
    lostReason_ = reason;
    queue_.push_back(TerminalLostEvent{std::move(reason)});
  }
  queueReady_.notify_all();
}


void TerminalInput::readLoop() {
  while (true) {
    {
      std::unique_lock lock(queueMutex_);
      while (owner_ != Owner::Reader) {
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
        if (owner_ != Owner::Loop || loopPolling_) continue;  // the loop waits for input: nothing to do
        // The loop has been busy with one event long enough: read for it.
        // Busy with a later event, it gets the rest of that event's time.
        const auto busy = Clock::now() - loopBusySince_;
        if (busy >= takeOverAfter / 2) {
          owner_ = Owner::Reader;
        } else {
          takeOverArmed_ = true;
          setTakeOverTimer(takeOverAfter - busy);
        }
      }
    }
    if (!pump(false)) {
      std::lock_guard lock(queueMutex_);
      inputEnded_ = true;
      queueReady_.notify_all();
      return;
    }
    std::lock_guard lock(queueMutex_);
    if (handOver_ && loopWaiting_ && !quit_) {
      // The loop waits again: it reads from now on.
      owner_ = Owner::Loop;
      queueReady_.notify_all();
    }
  }
}

bool TerminalInput::pump(bool loop) {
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
  if (!readDone && !await(loop, timeout, readError)) return false;
  now = Clock::now();
  decoder_.Expire(now, decoded_);
  postAll(decoded_);
  if (!decided_ && (decoder_.Replies().PrimaryAttributes || now >= queryDeadline_)) {
    decoder_.SetExtended(hooks_.decide(decoder_.Replies()));
    decided_ = true;
  }
  return true;
}

bool TerminalInput::await(bool loop, int timeout, int readError) {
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
    lose(fmt::format("poll: {}", errnoText()));
    return false;
  }
  if (ready > 0 && (woken & POLLIN)) {
    std::uint64_t count;
    ssize_t ignored = ::read(loopWake_, &count, sizeof count);
    (void)ignored;
  }
  if (ready > 0 && (wake & POLLIN) && !takeWakes()) return false;
  if (ready > 0 && (tty & POLLIN)) {
    if (!readTerminal()) return false;
  } else if (ready > 0 && (tty & (POLLHUP | POLLERR | POLLNVAL))) {
    lose("the terminal hung up");
    return false;
  } else if (ready == 0 && readError != 0) {
    // The plain read failed, and the terminal says nothing of why.
    lose(fmt::format("read: {}", std::strerror(readError)));
    return false;
  }
  return true;
}

bool TerminalInput::takeWakes() {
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
  if (continued) hooks_.takeAgain();
  if (resized || continued) {
    ScreenSize size = hooks_.size();
    Post(ResizeEvent{size.Width, size.Height});
  }
  if (ending) Post(EndingSignalEvent{signals::EndingSignal()});
  return true;
}

TerminalInput::IdleRead TerminalInput::readWhileIdle(int& error) {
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
    feed(std::string_view(buf, static_cast<std::size_t>(n)));
    return IdleRead::Read;
  }
  if (n == 0) {
    lose("the terminal closed");
    return IdleRead::Lost;
  }
  // A nudge leaves the terminal non-blocking (EAGAIN) or interrupts the read.
  clearNonBlocking(fd_);
  if (readErrno != EAGAIN && readErrno != EINTR) error = readErrno;
  return IdleRead::Woken;
}

bool TerminalInput::readTerminal() {
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    lose(n == 0 ? "the terminal closed" : fmt::format("read: {}", errnoText()));
    return false;
  }
  feed(std::string_view(buf, static_cast<std::size_t>(n)));
  return true;
}

void TerminalInput::feed(std::string_view bytes) {
  decoder_.Feed(bytes, Clock::now(), decoded_);
  postAll(decoded_);
}

}  // namespace tovra::platform::term
