#pragma once
// A program run in a pseudo-terminal of 80x24, for the benchmarks and the
// profile training: keys are written to it and its frames read back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::bench {

// A program in a pseudo-terminal of 80x24: the editor or a floor.
class Pty {
 public:
  using Clock = std::chrono::steady_clock;

  // With stdoutToNull the program's standard output goes to /dev/null, while
  // its controlling terminal stays the pseudo-terminal.
  Pty(const char* program, const std::filesystem::path& home, bool stdoutToNull = false)
      : Pty(std::vector<std::string>{program}, home, stdoutToNull) {}
  // A command line: the program (looked up on PATH) and its arguments.
  Pty(const std::vector<std::string>& command, const std::filesystem::path& home, bool stdoutToNull = false) {
    start(command, home, stdoutToNull ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
  }
  // The program's standard output goes to a pipe that WaitForExitReport reads.
  struct PipeStdout {};
  Pty(const char* program, const std::filesystem::path& home, PipeStdout) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Room for a long report, so that it is read in few large pieces.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    out_ = fds[0];
    start({program}, home, fds[1]);
  }
  ~Pty() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
    if (out_ >= 0) close(out_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  Clock::time_point Started() const { return started_; }
  pid_t Pid() const { return pid_; }

  // Answers the start-up queries as a terminal with synchronized output
  // does (the mode reported, then the primary attributes that end the
  // queries), so that every frame comes wrapped in its markers and can be
  // counted by them.
  void AnswerQueriesWithSynchronizedOutput() { Send("\x1b[?2026;2$y\x1b[?62;22c"); }
  static constexpr std::string_view frameBegin = "\x1b[?2026h";

  // Reads for `quiet` without output and counts the frames begun meanwhile.
  int CountFrames(std::chrono::milliseconds quiet) {
    const std::string got = ReadUntilQuiet(quiet);
    int frames = 0;
    for (size_t at = 0; (at = got.find(frameBegin, at)) != std::string::npos; at += frameBegin.size()) ++frames;
    return frames;
  }

  void Send(std::string_view keys) {
    while (!keys.empty()) {
      ssize_t n = write(fd_, keys.data(), keys.size());
      if (n <= 0) return;
      keys.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Reads until `needle` shows up in what has been read since the last call,
  // or the time is up.
  bool WaitFor(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto end = Clock::now() + timeout;
    for (;;) {
      if (seen_.find(needle) != std::string::npos) {
        seen_.clear();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<size_t>(n));
    }
  }
  // Waits for output and then for `quiet` without any; gives the time the
  // last byte arrived. The screen sends only changed cells, so a text on
  // screen need not arrive in one piece: the end of a frame is found by the
  // silence after it.
  Clock::time_point WaitForFrame(std::chrono::milliseconds timeout = std::chrono::seconds(120),
                                 std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    auto end = Clock::now() + timeout;
    Clock::time_point last{};
    bool got = false;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      int wait = got ? static_cast<int>(quiet.count()) : 100;
      if (poll(&p, 1, wait) <= 0) {
        if (got) break;
        continue;
      }
      char buf[65536];
      if (read(fd_, buf, sizeof buf) <= 0) break;
      last = Clock::now();
      got = true;
    }
    seen_.clear();
    return last;
  }
  // Everything that arrives until `quiet` passes without a byte.
  std::string ReadUntilQuiet(std::chrono::milliseconds quiet) {
    std::string got;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buf[65536];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    seen_.clear();
    return got;
  }
  // Drains whatever arrives within `quiet`.
  void Settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) { ReadUntilQuiet(quiet); }
  long PeakRssBytes() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
  }

  struct Exit {
    bool ended = false;
    Clock::time_point at;
    long peakRssBytes = 0;
  };
  // What the program wrote to its standard output (PipeStdout) until it
  // ended: when the first and the last byte came, and how many.
  struct Report {
    bool ended = false;
    Clock::time_point firstByte{}, lastByte{};
    std::size_t bytes = 0;
    long peakRssBytes = 0;
  };
  // Reads the program's standard output to its end, and the terminal
  // meanwhile so that the program never blocks on a full one; then waits
  // for the program to end.
  Report WaitForExitReport(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    Report report;
    const auto end = Clock::now() + timeout;
    std::vector<char> buf(1 << 20);
    bool terminal = true;
    while (out_ >= 0 && Clock::now() < end) {
      pollfd p[2] = {{out_, POLLIN, 0}, {terminal ? fd_ : -1, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(out_, buf.data(), buf.size());
        if (n <= 0) {
          close(out_);
          out_ = -1;
          break;
        }
        const auto now = Clock::now();
        if (report.bytes == 0) report.firstByte = now;
        report.lastByte = now;
        report.bytes += static_cast<std::size_t>(n);
      }
      // A terminal whose program has gone reads as an error: no more to read.
      if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && read(fd_, buf.data(), buf.size()) <= 0) terminal = false;
    }
    const Exit exit = WaitForExit(std::chrono::duration_cast<std::chrono::seconds>(end - Clock::now()));
    report.ended = exit.ended && out_ < 0;
    report.peakRssBytes = exit.peakRssBytes;
    return report;
  }

  // Waits for the program to end, reading the terminal meanwhile so that it
  // never blocks on a full one.
  Exit WaitForExit(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      int status = 0;
      rusage usage{};
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        Exit done{true, Clock::now(), usage.ru_maxrss * 1024};
        pid_ = -1;
        return done;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1) > 0) {
        char buf[65536];
        if (read(fd_, buf, sizeof buf) < 0) continue;
      }
    }
    return {};
  }

 private:
  // Starts the program with its standard output on stdoutFd (closed here),
  // or on the pseudo-terminal when it is -1.
  void start(const std::vector<std::string>& command, const std::filesystem::path& home, int stdoutFd) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    started_ = Clock::now();
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      if (stdoutFd >= 0) dup2(stdoutFd, 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (stdoutFd >= 0) close(stdoutFd);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int out_ = -1;  // the read end of the program's standard output (PipeStdout)
  Clock::time_point started_;
  std::string seen_;
};

}  // namespace tovra::bench
