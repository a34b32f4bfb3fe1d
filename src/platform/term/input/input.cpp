#include "platform/term/input/input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "core/threads.hpp"
#include "platform/signals/signals.hpp"
#include "platform/term/input/futex.hpp"
#include "platform/term/input/wake.hpp"

namespace tovra::platform::term {
namespace {

std::string errnoText() { return std::strerror(errno); }

// The reading's system calls, made directly: the C library's read and poll
// are cancellation points, whose bookkeeping runs about as much code as a
// key's decoding, and no thread here is ever cancelled.
ssize_t readNow(int fd, char* buf, std::size_t size) { return ::syscall(SYS_read, fd, buf, size); }

// As poll: a negative timeout waits for ever. The kernel writes what is
// left of the wait back into limit; the signal mask stays as it is.
int pollNow(pollfd* fds, nfds_t count, int timeoutMs) {
  timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
  return static_cast<int>(::syscall(SYS_ppoll, fds, count, timeoutMs < 0 ? nullptr : &limit, nullptr, 0));
}

}  // namespace

TerminalInput::TerminalInput(int fd, Hooks hooks) : fd_(fd), hooks_(std::move(hooks)) {}

TerminalInput::~TerminalInput() {
  Stop();
  for (int fd : {wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

MaybeError TerminalInput::Open() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return Error(fmt::format("pipe: {}", errnoText()));
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  return std::nullopt;
}

void TerminalInput::Start() {
  if (!reader_.joinable()) reader_ = core::StartQuietThread([this] { readLoop(); });
}

void TerminalInput::Stop() {
  if (wakeWrite_ < 0 || stopped_) return;
  stopped_ = true;
  const char quit = static_cast<char>(Wake::Quit);
  ssize_t ignored = ::write(wakeWrite_, &quit, 1);
  (void)ignored;
  if (reader_.joinable()) reader_.join();
}

void TerminalInput::AwaitAnswers(Clock::time_point until) {
  const Clock::time_point deadline = std::min(until, queryDeadline_);
  while (!decoder_.Replies().PrimaryAttributes) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !readAndDrop(left)) return;
  }
}

template <typename Change>
void TerminalInput::hand(Change&& change) {
  bool wake;
  {
    std::lock_guard lock(queueLock_);
    change();
    wake = readyLocked();
  }
  if (wake) WakeOne(ready_);
}

void TerminalInput::Finish() {
  hand([&] {
    if (!lost_) lostReason_ = "the screen is finalised";
    lost_ = true;
  });
}

bool TerminalInput::readAndDrop(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = pollNow(&p, 1, static_cast<int>(wait.count()));
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || !(p.revents & POLLIN)) return false;
  char buf[4096];
  ssize_t n = readNow(fd_, buf, sizeof buf);
  if (n <= 0) return false;
  std::vector<Event> dropped;
  decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), Clock::now(), dropped);
  return true;
}

Event TerminalInput::Poll() {
  if (next_ == taken_.size() && !takeQueued()) {
    std::lock_guard lock(queueLock_);
    return TerminalLostEvent{lostReason_};
  }
  return std::move(taken_[next_++]);
}

bool TerminalInput::takeQueued() {
  taken_.clear();
  next_ = 0;
  // Without the lock: the posting threads see sleepingBit when they change
  // ready_, or this sees their change, and does not sleep.
  std::uint32_t seen = ready_.load(std::memory_order_acquire);
  while (!(seen & (queuedBit | lostBit))) {
    if (ready_.compare_exchange_weak(seen, seen | sleepingBit, std::memory_order_acquire)) {
      SleepWhile(ready_, seen | sleepingBit);
      seen = ready_.load(std::memory_order_acquire);
    }
  }
  std::lock_guard lock(queueLock_);
  taken_.swap(queue_);
  readyLocked();
  return !taken_.empty();
}

bool TerminalInput::Pending() const {
  return next_ < taken_.size() || (ready_.load(std::memory_order_acquire) & queuedBit) != 0;
}

bool TerminalInput::readyLocked() {
  const std::uint32_t now = (queue_.empty() ? 0 : queuedBit) | (lost_ ? lostBit : 0);
  return (ready_.exchange(now, std::memory_order_acq_rel) & sleepingBit) != 0;
}

void TerminalInput::Post(Event event) {
  hand([&] { queue_.push_back(std::move(event)); });
}

void TerminalInput::postAll(std::vector<Event>& events) {
  if (events.empty()) return;
  hand([&] {
    // Mostly the taking thread has taken all there was: the events' vector
    // becomes the queue, and the queue's empty one takes the next events.
    if (queue_.empty()) {
      queue_.swap(events);
    } else {
      queue_.insert(queue_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    }
  });
  events.clear();
}

void TerminalInput::lose(std::string reason) {
  hand([&] {
    if (lost_) return;
    lost_ = true;
    lostReason_ = reason;
    queue_.push_back(TerminalLostEvent{std::move(reason)});
  });
}

void TerminalInput::readLoop() {
  while (pump()) {
  }
}

int TerminalInput::waitLimit() const {
  if (decided_ && !decoder_.Waiting()) return -1;
  std::optional<Clock::time_point> deadline = decoder_.Deadline();
  if (!decided_ && (!deadline || queryDeadline_ < *deadline)) deadline = queryDeadline_;
  if (!deadline) return -1;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

bool TerminalInput::pump() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  const int ready = pollNow(fds, 2, waitLimit());
  if (ready < 0 && errno != EINTR) {
    lose(fmt::format("poll: {}", errnoText()));
    return false;
  }
  if (ready > 0 && (fds[1].revents & POLLIN) && !takeWakes()) return false;
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    if (!readTerminal()) return false;
  } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    lose("the terminal hung up");
    return false;
  }
  // Only what waits on a deadline needs the time, a plain key not.
  if (decoder_.Waiting()) decoder_.Expire(Clock::now(), decoded_);
  postAll(decoded_);
  if (!decided_ && (decoder_.Replies().PrimaryAttributes || Clock::now() >= queryDeadline_)) {
    decoder_.SetExtended(hooks_.decide(decoder_.Replies()));
    decided_ = true;
  }
  return true;
}

bool TerminalInput::takeWakes() {
  char wake[64];
  bool resized = false;
  bool continued = false;
  bool ending = false;
  ssize_t n;
  while ((n = readNow(wakeRead_, wake, sizeof wake)) > 0) {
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

bool TerminalInput::readTerminal() {
  char buf[4096];
  ssize_t n = readNow(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    lose(n == 0 ? "the terminal closed" : fmt::format("read: {}", errnoText()));
    return false;
  }
  std::string_view rest = decoder_.FeedPlain(std::string_view(buf, static_cast<std::size_t>(n)), decoded_);
  if (!rest.empty()) decoder_.Feed(rest, Clock::now(), decoded_);
  return true;
}

}  // namespace tovra::platform::term
