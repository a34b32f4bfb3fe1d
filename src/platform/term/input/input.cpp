#include "platform/term/input/input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/threads.hpp"
#include "platform/signals/signals.hpp"
#include "platform/term/input/wake.hpp"

namespace tovra::platform::term {
namespace {

std::string errnoText() { return std::strerror(errno); }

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

Event TerminalInput::Poll() {
  std::unique_lock lock(queueMutex_);
  queueReady_.wait(lock, [&] { return !queue_.empty() || lost_; });
  if (queue_.empty()) return TerminalLostEvent{lostReason_};
  Event event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool TerminalInput::Pending() {
  std::lock_guard lock(queueMutex_);
  return !queue_.empty();
}

void TerminalInput::Post(Event event) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(event));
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
  while (pump()) {
  }
}

bool TerminalInput::pump() {
  auto now = Clock::now();
  std::optional<Clock::time_point> deadline = decoder_.Deadline();
  if (!decided_ && (!deadline || queryDeadline_ < *deadline)) deadline = queryDeadline_;
  int timeout = -1;
  if (deadline) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeout);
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
  now = Clock::now();
  decoder_.Expire(now, decoded_);
  postAll(decoded_);
  if (!decided_ && (decoder_.Replies().PrimaryAttributes || now >= queryDeadline_)) {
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
