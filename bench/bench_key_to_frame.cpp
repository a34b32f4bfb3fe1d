// The real binary in an 80x24 pseudo-terminal, each figure against a floor
// measured in the same run:
// - start-up: the time to the first frame, less that of a statically linked
//   program that writes one line;
// - a key's own work: the time from writing a key to reading its echo, less
//   that of a program that only echoes the key, on a 100 MB file, on 1 GiB
//   and on one 10 MiB line, both programs on the same processor;
// - opening 1 GiB against a plain read of it, and the memory that takes;
// - quitting after that: the exit dump read from a pipe, timed from its
//   first byte to its last, and the process's peak memory over the file's
//   size;
// - the quit's own wait: from the quit key to the exit report's first byte,
//   soon after start on a terminal that never answers the start-up queries;
// - the frames five keys written at once make: the terminal answers that it
//   offers synchronized output, so each frame is wrapped in its markers, and
//   the begin markers are counted.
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

#include "bench_floors.hpp"
#include "bench_pty.hpp"
#include "bench_report.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::differences;
using tovra::bench::median;
using tovra::bench::minRuns;
using tovra::bench::Pty;
using tovra::bench::ratios;
using tovra::bench::report;

double microsSince(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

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

// Opens `file` with '/edit'; returns the seconds from Enter to the frame.
double open(Pty& e, const fs::path& file) {
  e.Send("q");
  e.Send("edit " + file.string());  // "q" opened the palette with its "/"
  e.Settle();
  auto t = Clock::now();
  e.Send("\r");
  auto shown = e.WaitForFrame();
  return std::chrono::duration<double>(shown - t).count();
}

// Microseconds from the i-th key of a round to its echo, sent after the
// echo of the one before.
double echoTime(Pty& p, int i) {
  // A row shows no more than the pane's width, so a new line every 40
  // characters keeps every echo on screen.
  if (i % 40 == 39) {
    p.Send("\r");
    p.WaitForFrame(std::chrono::seconds(10), std::chrono::milliseconds(20));
  }
  auto t = Clock::now();
  p.Send("Z");
  if (!p.WaitFor("Z", std::chrono::seconds(10))) return -1;
  const double us = microsSince(t);
  p.Settle(std::chrono::milliseconds(2));
  return us;
}

// The editor's own work per key, in write mode where it stands: in each of
// 11 rounds the median latency of 40 keys, less that of 40 keys sent to the
// echo floor in the same round. A round takes a fifth of a second, and the
// machine's noise moves single rounds by tens of microseconds: more rounds
// steady the median. Each program gets its keys in a row, as
// a typist gives them: how long a program waits between keys changes what
// a key costs it (caches, idle processors).
std::vector<double> ownWorkPerKey(Pty& editor, Pty& echo) {
  constexpr int keysPerRound = 40, roundCount = 11;
  editor.Send("w");
  editor.WaitForFrame();
  std::vector<double> rounds;
  const auto medianOfKeys = [](Pty& p) {
    std::vector<double> times;
    for (int i = 0; i < keysPerRound; ++i) {
      const double us = echoTime(p, i);
      if (us < 0) break;
      times.push_back(us);
    }
    return median(times);
  };
  for (int round = 0; round < roundCount; ++round) {
    const double own = medianOfKeys(editor);
    rounds.push_back(own - medianOfKeys(echo));
  }
  return rounds;
}

struct Paths {
  fs::path home, small, hundredMb, huge, longLine;
};

// Start-up: each run the editor's first frame against the floor's one line.
// Each program starts after the same pause, which also lets the X server and
// the kernel finish with the last instance: a program started right after
// another finds the machine awake and starts faster (here the floor, by about
// a quarter of a millisecond), so both must meet it in the same state.
// Fifteen runs, as single runs move by tenths of a millisecond.
void startupFigure(const Paths& paths) {
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  std::vector<double> editor, floor;
  for (std::size_t i = 0; i < 3 * minRuns; ++i) {
    pause();
    {
      Pty e(TOVRA_BINARY, paths.home);
      e.WaitFor("NORMAL");
      editor.push_back(microsSince(e.Started()) / 1000);
    }
    pause();
    {
      Pty f(TOVRA_FLOOR_HELLO, paths.home);
      f.WaitFor("NORMAL");
      floor.push_back(microsSince(f.Started()) / 1000);
    }
  }
  std::fprintf(stderr, "start-up %.2f ms, floor %.2f ms (medians)\n", median(editor), median(floor));
  report("startup_above_exec_floor_ms", differences(editor, floor), "ms", 2.0);
}

// The processors the key figures run on: one for the typist (this program)
// and another for the program it types to, the editor or the echo floor in
// turn. Both programs on the same one, with the typist apart: a program
// answers from whichever processor the scheduler gave it, and on a virtual
// machine processors differ by tens of microseconds per key, which would
// decide the figure instead of the editor's work.
struct KeyCpus {
  int typist = -1;
  int program = -1;
};

KeyCpus keyCpus() {
  const tovra::bench::AllowedCpus allowed = tovra::bench::allowedCpus();
  if (allowed.lowest == allowed.highest) return {};  // one processor, or none known
  return {allowed.lowest, allowed.highest};
}

// A key's own work on a file, the cursor in its middle for a file of lines.
// The file is opened on every processor; the keys are typed on the two of
// keyCpus.
std::vector<double> ownWorkOn(const Paths& paths, const fs::path& file, int64_t middleLine) {
  Pty e(TOVRA_BINARY, paths.home);
  Pty echo(TOVRA_FLOOR_ECHO, paths.home);
  e.WaitFor("NORMAL");
  echo.WaitFor("NORMAL");
  open(e, file);
  if (middleLine > 0) {
    e.Send(std::to_string(middleLine) + "\x1b[B");  // a count and the down key
    e.WaitForFrame();
  }
  const KeyCpus cpus = keyCpus();
  if (cpus.program >= 0) {
    e.PinTo(cpus.program);
    echo.PinTo(cpus.program);
  }
  const tovra::bench::PinnedHere typist(cpus.typist);
  return ownWorkPerKey(e, echo);
}

// Quits through the palette and reads the exit report to its end; the
// quit key is sent at `quitKey`. False, and the bench failed, when the
// editor did not end.
bool quit(Pty& e, Clock::time_point& quitKey, Pty::Report& exitReport) {
  e.Send("q");
  e.Send("quit");
  e.Settle();
  quitKey = Clock::now();
  e.Send("\r");
  exitReport = e.WaitForExitReport();
  if (exitReport.ended && exitReport.bytes > 0) return true;
  std::fprintf(stderr, "the editor did not end after quitting, or wrote no exit report\n");
  tovra::bench::anyMissed() = true;
  return false;
}

// Opening 1 GiB against a plain read, then quitting with the dump read
// from a pipe, once per run.
void openAndQuitFigures(const Paths& paths, int64_t size) {
  std::vector<double> openS, readS, openRss, dumpS, dumpRss;
  for (std::size_t run = 0; run < minRuns; ++run) {
    Pty e(TOVRA_BINARY, paths.home, Pty::PipeStdout{});
    e.WaitFor("NORMAL");
    readS.push_back(tovra::bench::plainRead(paths.huge));
    openS.push_back(open(e, paths.huge));
    openRss.push_back(static_cast<double>(e.PeakRssBytes()) / static_cast<double>(size));
    Clock::time_point quitKey;
    Pty::Report exitReport;
    if (!quit(e, quitKey, exitReport)) return;
    dumpS.push_back(std::chrono::duration<double>(exitReport.lastByte - exitReport.firstByte).count());
    dumpRss.push_back(static_cast<double>(exitReport.peakRssBytes) / static_cast<double>(size));
  }
  std::fprintf(stderr, "open %.3f s, plain read %.3f s (medians)\n", median(openS), median(readS));
  report("open_1gib_vs_plain_read_ratio", ratios(openS, readS), "x", 0.6);
  report("open_1gib_rss_ratio", openRss, "x", 1.05);
  report("dump_1gib_s", dumpS, "s", 0.8);
  report("dump_1gib_peak_rss_ratio", dumpRss, "x", 1.2);
}

// The quit's own wait: the time from the quit key to the first byte of the
// exit report, which for an empty buffer goes out in one small write. The
// editor is quit soon after start, and the pseudo-terminal never answers
// the queries the editor asks at start.
void quitWaitFigure(const Paths& paths) {
  std::vector<double> waitMs;
  for (std::size_t run = 0; run < 3 * minRuns; ++run) {
    Pty e(TOVRA_BINARY, paths.home, Pty::PipeStdout{});
    e.WaitFor("NORMAL");
    Clock::time_point quitKey;
    Pty::Report exitReport;
    if (!quit(e, quitKey, exitReport)) return;
    waitMs.push_back(std::chrono::duration<double, std::milli>(exitReport.firstByte - quitKey).count());
  }
  report("quit_wait_ms", waitMs, "ms", 20);
}

// Five keys in one write, in write mode: each is handled, and the frame goes
// out once, after the last. Counted by the synchronized-output begin markers
// in what the editor sends back, once it was told that the terminal offers
// them (the answers to its mode query and to the device attributes).
void framesPerReadFigure(const Paths& paths) {
  std::vector<double> frames;
  for (std::size_t run = 0; run < minRuns; ++run) {
    Pty e(TOVRA_BINARY, paths.home);
    e.WaitFor("NORMAL");
    e.Send("\x1b[?2026;2$y\x1b[?62c");
    e.Send("w");
    e.WaitFor("WRITE");
    e.Settle();
    e.Send("abcde");
    const std::string sent = e.ReadUntilQuiet(std::chrono::milliseconds(300));
    double count = 0;
    for (std::size_t at = sent.find("\x1b[?2026h"); at != std::string::npos; at = sent.find("\x1b[?2026h", at + 1))
      ++count;
    if (sent.find("abcde") == std::string::npos) count = -1;  // the keys never showed
    frames.push_back(count);
  }
  report("frames_per_read_of_5_keys", frames, "frames", "==", 1);
}

}  // namespace

int main() {
  tovra::testing::XServer x;
  if (!x.Running()) {
    std::fprintf(stderr, "bench_key_to_frame: Xvfb did not start\n");
    return 1;
  }
  const tovra::testing::TempDir temp("bench");
  const fs::path& dir = temp.path();
  const Paths paths{dir / "home", dir / "small.txt", dir / "100mb.txt", dir / "huge.txt", dir / "longline.txt"};
  fs::create_directories(paths.home);

  startupFigure(paths);
  framesPerReadFigure(paths);

  const int64_t hundredMb = 100'000'000, huge = int64_t{1} << 30;
  writeLines(paths.small, 1024);
  writeLines(paths.hundredMb, static_cast<size_t>(hundredMb));
  writeLines(paths.huge, static_cast<size_t>(huge));
  writeOneLine(paths.longLine, size_t{10} << 20);

  const std::vector<double> small = ownWorkOn(paths, paths.small, 6);
  const std::vector<double> middle = ownWorkOn(paths, paths.hundredMb, hundredMb / 80 / 2);
  constexpr double keyBarUs = 40;
  report("key_own_work_us", middle, "us", keyBarUs);
  // The scaling figures divide each run on the large text by the small
  // file's median own work, taken as at least what a key may cost: that
  // median is a difference of two latencies, which on a small file is mostly
  // the machine's noise and can come out near zero. So a figure above 2 says
  // that a key on the large text costs more than twice the key's budget, or
  // than twice the key on a small file, whichever is more.
  constexpr double smallFloorUs = keyBarUs;
  std::fprintf(stderr,
               "small-file own work %.2f us (median); the scaling figures divide by it, or by %.0f us when less\n",
               median(small), smallFloorUs);
  const auto scaling = [&](const fs::path& file, int64_t middleLine) {
    return tovra::bench::ratiosToFlooredMedian(ownWorkOn(paths, file, middleLine), small, smallFloorUs);
  };
  report("key_own_work_1gib_scaling", scaling(paths.huge, huge / 80 / 2), "x", 2);
  report("key_own_work_long_line_ratio", scaling(paths.longLine, 0), "x", 2);

  openAndQuitFigures(paths, huge);
  quitWaitFigure(paths);

  return tovra::bench::exitStatus();
}
