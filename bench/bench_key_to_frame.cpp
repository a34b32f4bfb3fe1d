// Key latency of the real binary in a pseudo-terminal: from writing a key to
// reading its echo, on small, huge and single-long-line files; plus start-up
// time and the cost of opening a 1 GiB file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xserver.hpp"

#include "bench_report.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::median;
using tovra::bench::report;

double microsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// The editor in a pseudo-terminal of 80x24.
class Editor {
 public:
  explicit Editor(const fs::path& home) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    started_ = Clock::now();
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      execl(TOVRA_BINARY, TOVRA_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Editor() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  Clock::time_point Started() const { return started_; }
  pid_t Pid() const { return pid_; }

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
  // Drains whatever arrives within `quiet`.
  void Settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buf[65536];
      if (read(fd_, buf, sizeof buf) <= 0) break;
    }
    seen_.clear();
  }
  long PeakRssBytes() {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  Clock::time_point started_;
  std::string seen_;
};

void writeLines(const fs::path& p, size_t bytes) {
  std::string line(79, 'a');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
  line += '\n';
  std::string block;
  while (block.size() < (1 << 20)) block += line;
  std::ofstream out(p, std::ios::binary);
  for (size_t done = 0; done < bytes; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
}

void writeOneLine(const fs::path& p, size_t bytes) {
  std::ofstream out(p, std::ios::binary);
  std::string block(1 << 20, 'b');
  for (size_t done = 0; done < bytes; done += block.size()) out.write(block.data(), block.size());
}

// Opens `file` with '/edit'; returns the microseconds from Enter to the frame.
double open(Editor& e, const fs::path& file) {
  e.Send("q");
  e.Send("edit " + file.string());  // "q" opened the palette with its "/"
  e.Settle();
  auto t = Clock::now();
  e.Send("\r");
  auto shown = e.WaitForFrame();
  return std::chrono::duration<double, std::micro>(shown - t).count();
}

// Types 200 characters one at a time, each after the echo of the one before.
double typingMedian(Editor& e) {
  e.Send("w");
  e.WaitForFrame();
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    // A row shows no more than the pane's width, so a new line every 40
    // characters keeps every echo on screen.
    if (i % 40 == 39) {
      e.Send("\r");
      e.WaitForFrame(std::chrono::seconds(10), std::chrono::milliseconds(20));
    }
    auto t = Clock::now();
    e.Send("Z");
    if (!e.WaitFor("Z", std::chrono::seconds(10))) break;
    times.push_back(microsSince(t));
    e.Settle(std::chrono::milliseconds(2));
  }
  return median(times);
}

double wcSeconds(const fs::path& file) {
  auto t = Clock::now();
  std::string cmd = "wc -l " + file.string() + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) return 0;
  return microsSince(t) / 1e6;
}

}  // namespace

int main() {
  tovra::testing::XServer x;
  if (!x.Running()) {
    std::fprintf(stderr, "bench_key_to_frame: Xvfb did not start\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("tovra-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");

  std::vector<double> startups;
  for (int i = 0; i < 7; ++i) {
    {
      Editor e(dir / "home");
      e.WaitFor("NORMAL");
      startups.push_back(microsSince(e.Started()) / 1000);
    }
    // Let the X server and the kernel finish with the last instance, which
    // would otherwise be measured too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  report("startup_ms", median(startups), "ms", "<=", 10);

  fs::path small = dir / "small.txt", huge = dir / "huge.txt", longLine = dir / "longline.txt";
  writeLines(small, 1024);
  writeLines(huge, size_t{1} << 30);
  writeOneLine(longLine, size_t{10} << 20);

  double smallMedian;
  {
    Editor e(dir / "home");
    e.WaitFor("NORMAL");
    open(e, small);
    e.Send("6\x1b[B");
    e.WaitForFrame();
    smallMedian = typingMedian(e);
  }
  {
    Editor e(dir / "home");
    e.WaitFor("NORMAL");
    double wc = wcSeconds(huge);
    double openSeconds = open(e, huge) / 1e6;
    report("open_1gib_ratio", openSeconds / wc, "x", "<=", 2.5);
    report("open_1gib_rss_ratio", static_cast<double>(e.PeakRssBytes()) / static_cast<double>(size_t{1} << 30), "x",
           "<=", 1.2);
    // The middle of the file: a count and the down key.
    e.Send(std::to_string((size_t{1} << 30) / 80 / 2) + "\x1b[B");
    e.WaitForFrame();
    double hugeMedian = typingMedian(e);
    report("key_to_frame_us", hugeMedian, "us", "<=", 200);
    report("key_to_frame_scaling", hugeMedian / smallMedian, "x", "<=", 2);
  }
  {
    Editor e(dir / "home");
    e.WaitFor("NORMAL");
    open(e, longLine);
    double longMedian = typingMedian(e);
    report("key_to_frame_long_line_ratio", longMedian / smallMedian, "x", "<=", 2);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
