#pragma once
// A terminal for the terminal screen's tests, played on a pty's master side:
// it keeps the private modes the program switches and answers DECRQM and
// DA1 from that state, in the order it reads them, as a real terminal does.
// So a query written after the sequence that changes its mode reports the
// changed mode, and a restore built on that answer shows in Modes().
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace tovra::platform::term::testing {

// Mode number -> set. 66 is the keypad mode (ESC = sets it, ESC > resets it).
using ModeState = std::map<int, bool>;

// The state of a plain xterm before anything changed it.
inline ModeState XtermDefaults() {
  return {{1, false},    {7, true},     {25, true},    {66, false},   {1000, false},
          {1002, false}, {1003, false}, {1006, false}, {1049, false}, {2004, false}};
}

struct ModelOptions {
  // Whether DECRQM queries are answered (tmux 3.3 does not).
  bool AnswersModes = true;
  // How long the terminal takes before it answers anything (a slow link).
  std::chrono::milliseconds ReplyDelay{0};
};

class TerminalModel {
 public:
  TerminalModel(int master, ModeState modes, ModelOptions options = {})
      : master_(master), modes_(std::move(modes)), options_(options) {
    thread_ = std::thread([this] { run(); });
  }
  ~TerminalModel() { Stop(); }
  TerminalModel(const TerminalModel&) = delete;
  TerminalModel& operator=(const TerminalModel&) = delete;

  // Ends the reading (also ends by itself once the program's side is closed).
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
  }

  ModeState Modes() const {
    std::lock_guard lock(mutex_);
    return modes_;
  }
  std::string Output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Waits until the program has written needle; false when the time ran out.
  bool WaitFor(std::string_view needle, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mutex_);
    std::size_t from = 0;  // output before this was searched already
    auto found = [&] {
      bool there = output_.find(needle, from) != std::string::npos;
      from = output_.size() >= needle.size() ? output_.size() - needle.size() + 1 : 0;
      return there;
    };
    return changed_.wait_for(lock, limit, [&] { return found() || ended_; }) &&
           output_.find(needle) != std::string::npos;
  }

 private:
  void run() {
    char buf[4096];
    while (true) {
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        stopping = stop_;
      }
      // Once asked to stop, what the program wrote before is still read.
      pollfd p{master_, POLLIN, 0};
      int r = ::poll(&p, 1, stopping ? 0 : 20);
      if (r == 0) {
        if (stopping) break;
        continue;
      }
      if (r < 0 || !(p.revents & POLLIN)) break;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      std::string replies;
      {
        std::lock_guard lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
          output_ += buf[i];
          feed(buf[i], replies);
        }
      }
      changed_.notify_all();
      if (!replies.empty()) reply(replies);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  void reply(std::string_view bytes) {
    if (options_.ReplyDelay.count() > 0) std::this_thread::sleep_for(options_.ReplyDelay);
    while (!bytes.empty()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One byte of the program's output, with mutex_ held.
  void feed(char c, std::string& replies) {
    switch (state_) {
      case State::Ground:
        if (c == '\x1b') state_ = State::Escape;
        return;
      case State::Escape:
        state_ = State::Ground;
        if (c == '[') {
          sequence_.clear();
          state_ = State::Csi;
        } else if (c == '=') {
          modes_[66] = true;
        } else if (c == '>') {
          modes_[66] = false;
        }
        return;
      case State::Csi:
        if (c >= 0x40 && c <= 0x7E) {
          state_ = State::Ground;
          control(sequence_, c, replies);
        } else {
          sequence_ += c;
        }
        return;
    }
  }

  void control(std::string_view body, char final, std::string& replies) {
    if (final == 'c' && body.empty()) {
      replies += "\x1b[?62;22c";
      return;
    }
    if (!body.starts_with('?')) return;
    body.remove_prefix(1);
    if (final == 'p' && body.ends_with('$')) {
      body.remove_suffix(1);
      if (!options_.AnswersModes) return;
      int mode = std::stoi(std::string(body));
      auto it = modes_.find(mode);
      int value = it == modes_.end() ? 0 : it->second ? 1 : 2;
      replies += fmt::format("\x1b[?{};{}$y", mode, value);
      return;
    }
    if (final != 'h' && final != 'l') return;
    std::size_t start = 0;
    while (start <= body.size()) {
      std::size_t end = body.find(';', start);
      if (end == std::string_view::npos) end = body.size();
      std::string_view number = body.substr(start, end - start);
      if (!number.empty()) modes_[std::stoi(std::string(number))] = final == 'h';
      start = end + 1;
    }
  }

  enum class State { Ground, Escape, Csi };

  int master_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ModeState modes_;
  ModelOptions options_;
  std::string output_;
  std::string sequence_;
  State state_ = State::Ground;
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace tovra::platform::term::testing
