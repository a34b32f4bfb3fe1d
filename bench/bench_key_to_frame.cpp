// The real binary in an 80x24 pseudo-terminal:
// - start-up: the installed build's time to its first frame over that of a
//   statically linked program that writes one line, a ratio of medians over
//   interleaved runs, and the system calls it makes up to that frame;
// - a key's own work as counts, not times: the instructions and the cold
//   cache lines of each typed key under callgrind, on 1 KiB, 100 MB, 1 GiB
//   and one 10 MiB line, and the frames five keys read at once make;
// - opening 1 GiB against a read of the same design and against cat(1) of
//   the page cache, each in a fresh process, taking turns, and the memory
//   the open takes;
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
#include <string_view>
#include <thread>
#include <vector>

#include "support/xserver.hpp"

#include "bench_callgrind.hpp"
#include "bench_floors.hpp"
#include "bench_pty.hpp"
#include "bench_report.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

struct Paths {
  fs::path home, small, hundredMb, huge, longLine;
};

// The build that `make install` and the Debian package install, which the
// start-up figures are about; run-all names it.
const char* installedBinary() {
  const char* path = std::getenv("TOVRA_INSTALLED_BINARY");
  return path && *path ? path : nullptr;
}

// Start-up: each run the installed build's first frame against the floor's
// one line, both timed from the fork to the text on the terminal. Each
// program starts after the same pause, which also lets the X server and the
// kernel finish with the last instance: a program started right after
// another finds the machine awake and starts faster, so both must meet it in
// the same state. The figure sets medians against each other: of the 21
// runs, the medians of each 3 in a row.
void startupFigure(const Paths& paths, const char* binary) {
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  const auto firstFrameMs = [&](const char* program) {
    pause();
    Pty p(program, paths.home);
    p.WaitFor("NORMAL");
    return microsSince(p.Started()) / 1000;
  };
  constexpr std::size_t runs = 21;
  std::vector<double> editor, floor;
  for (std::size_t i = 0; i < runs; ++i) {
    editor.push_back(firstFrameMs(binary));
    floor.push_back(firstFrameMs(TOVRA_FLOOR_HELLO));
  }
  std::fprintf(stderr, "start-up %.2f ms, static hello %.2f ms (medians of %zu runs)\n", median(editor),
               median(floor), runs);
  // Met by most runs on two cores (about 1.8), missed by a little in some
  // (up to 2.05): a target until it holds in all.
  tovra::bench::target("startup_vs_static_hello_ratio",
                       ratios(tovra::bench::groupMedians(editor, runs / 3), tovra::bench::groupMedians(floor, runs / 3)),
                       "x", "<=", 2.0);
}

// The system calls of a traced log (strace -f) up to and including the one
// that wrote the first frame; 0 when there is no such write.
double callsToFirstFrame(const fs::path& log) {
  std::ifstream in(log);
  double calls = 0;
  for (std::string line; std::getline(in, line);) {
    // A call another thread interrupted shows twice: counted where it began.
    if (line.find(" resumed>") != std::string::npos || line.find("+++ ") != std::string::npos ||
        line.find("--- ") != std::string::npos)
      continue;
    ++calls;
    if (line.find("write") != std::string::npos && line.find("NORMAL") != std::string::npos) return calls;
  }
  return 0;
}

// The system calls the installed build makes, on all its threads, from its
// exec to the write of its first frame, counted by strace.
void startupSyscallsFigure(const Paths& paths, const char* binary) {
  std::vector<double> calls;
  for (std::size_t run = 0; run < minRuns; ++run) {
    const fs::path log = paths.home / ("strace." + std::to_string(run));
    Pty e({"strace", "-f", "-qq", "-s", "1000000", "-o", log.string(), binary}, paths.home);
    e.WaitFor("NORMAL");
    e.Send("q");
    e.Send("quit\r");
    e.WaitForExit();
    calls.push_back(callsToFirstFrame(log));
  }
  report("startup_syscalls", calls, "calls", "<=", 120);
}

// The counts of each of `keys` keys typed in write mode where the cursor
// stands, the instrumentation switched on before each key and off after its
// frame. A new line every 40 characters, not counted, keeps every echo on
// screen (a row shows no more than the pane's width). The first keys are
// typed uncounted: they settle what start-up left for later.
std::vector<tovra::bench::Counted> countKeys(Pty& e, const fs::path& out, int keys) {
  e.Send("w");
  e.WaitForFrame();
  int onLine = 0;
  const auto typeOne = [&] {
    e.Send("Z");
    const bool echoed = e.WaitFor("Z", std::chrono::seconds(20));
    e.Settle(std::chrono::milliseconds(30));  // the frame written, back to waiting for input
    ++onLine;
    return echoed;
  };
  const auto newLineIfFull = [&] {
    if (onLine < 40) return;
    e.Send("\r");
    e.WaitForFrame(std::chrono::seconds(20), std::chrono::milliseconds(50));
    onLine = 0;
  };
  for (int i = 0; i < 5; ++i) typeOne();
  std::vector<tovra::bench::Counted> counts;
  tovra::bench::callgrindMonitor(e.Pid(), {"instrumentation on"});
  for (int i = 0; i < keys; ++i) {
    if (!typeOne()) break;
    tovra::bench::callgrindMonitor(e.Pid(), {"instrumentation off", "dump"});
    for (const auto& c : tovra::bench::readCallgrindDump(out.string() + "." + std::to_string(i + 1)))
      counts.push_back(c);
    newLineIfFull();
    if (i + 1 < keys) tovra::bench::callgrindMonitor(e.Pid(), {"instrumentation on"});
  }
  return counts;
}

// Moves the cursor to the start of line `line` (0: stays on the first).
void goToLine(Pty& e, int64_t line) {
  if (line <= 0) return;
  e.Send(std::to_string(line) + "\x1b[B");  // a count and the down key
  e.WaitForFrame();
}

struct KeyCounts {
  std::vector<double> instructions, coldLines;
};

// A typed key's counts on a file, the cursor on `line`.
KeyCounts keyCountsOn(const Paths& paths, const fs::path& file, int64_t line) {
  // TOVRA_BENCH_DUMPS=DIR keeps each key's dump there, for callgrind_annotate.
  const char* keep = std::getenv("TOVRA_BENCH_DUMPS");
  const fs::path out = (keep && *keep ? fs::path(keep) : paths.home) / ("keys." + file.filename().string());
  Pty e(tovra::bench::callgrindCommand(TOVRA_BINARY, out), paths.home);
  e.WaitFor("NORMAL");
  open(e, file);
  goToLine(e, line);
  KeyCounts k;
  for (const tovra::bench::Counted& c : countKeys(e, out, 50)) {
    k.instructions.push_back(c.instructions);
    k.coldLines.push_back(c.coldLines);
  }
  return k;
}

void keyCountFigures(const Paths& paths, int64_t hundredMb, int64_t huge) {
  const KeyCounts small = keyCountsOn(paths, paths.small, 6);
  const KeyCounts middle = keyCountsOn(paths, paths.hundredMb, hundredMb / 80 / 2);
  const KeyCounts big = keyCountsOn(paths, paths.huge, huge / 80 / 2);
  const KeyCounts longLine = keyCountsOn(paths, paths.longLine, 0);
  std::fprintf(stderr, "per key: %.0f instructions, %.0f cold lines on 1 KiB; %.0f, %.0f on 1 GiB; %.0f, %.0f on a "
               "10 MiB line (medians)\n",
               median(small.instructions), median(small.coldLines), median(big.instructions), median(big.coldLines),
               median(longLine.instructions), median(longLine.coldLines));
  report("key_instructions_100mb", middle.instructions, "instructions", 15000);
  tovra::bench::target("key_cold_lines_100mb", middle.coldLines, "lines", "<=", 450);
  report("key_instructions_1gib_vs_1kib_ratio", ratios(big.instructions, small.instructions), "x", 2);
  report("key_cold_lines_1gib_vs_1kib_ratio", ratios(big.coldLines, small.coldLines), "x", 2);
  report("key_instructions_long_line_vs_1kib_ratio", ratios(longLine.instructions, small.instructions), "x",
         2);
  report("key_cold_lines_long_line_vs_1kib_ratio", ratios(longLine.coldLines, small.coldLines), "x", 2);
}

// The frames the editor sends for five keys that reach it in one write.
void framesPerReadFigure(const Paths& paths) {
  Pty e(TOVRA_BINARY, paths.home);
  e.WaitFor("NORMAL");
  e.AnswerQueriesWithSynchronizedOutput();
  open(e, paths.small);
  e.Send("w");
  e.WaitForFrame();
  std::vector<double> frames;
  for (std::size_t run = 0; run < minRuns; ++run) {
    e.Send("ZZZZZ");
    frames.push_back(e.CountFrames(std::chrono::milliseconds(300)));
    e.Send("\r");
    e.WaitForFrame();
  }
  report("frames_per_read_of_5_keys", frames, "frames", "==", 1);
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

// Opening 1 GiB against a read of the same design in a fresh process, the
// two taking turns going first, then quitting with the dump read from a pipe;
// beside them cat(1) of the page cache and the first touch of as much fresh
// memory, the limit any read into fresh memory meets.
void openAndQuitFigures(const Paths& paths, int64_t size) {
  std::vector<double> openS, floorS, catS, touchS, openRss, dumpS, dumpRss;
  bool ended = true;
  const auto editorRun = [&] {
    Pty e(TOVRA_BINARY, paths.home, Pty::PipeStdout{});
    e.WaitFor("NORMAL");
    openS.push_back(open(e, paths.huge));
    openRss.push_back(static_cast<double>(e.PeakRssBytes()) / static_cast<double>(size));
    Clock::time_point quitKey;
    Pty::Report exitReport;
    if (!quit(e, quitKey, exitReport)) {
      ended = false;
      return;
    }
    dumpS.push_back(std::chrono::duration<double>(exitReport.lastByte - exitReport.firstByte).count());
    dumpRss.push_back(static_cast<double>(exitReport.peakRssBytes) / static_cast<double>(size));
  };
  const auto floorRun = [&] {
    floorS.push_back(tovra::bench::secondsInFreshProcess([&] { return tovra::bench::designRead(paths.huge); }));
  };
  // Fresh pages and the page cache make single opens of 1 GiB vary by 3x
  // and more on a virtual machine: nine pairs for a steady median.
  constexpr std::size_t openRuns = 9;
  tovra::bench::alternate(openRuns, editorRun, floorRun);
  if (!ended) return;
  for (std::size_t run = 0; run < minRuns; ++run) {
    catS.push_back(tovra::bench::catToNull(paths.huge));
    touchS.push_back(
        tovra::bench::secondsInFreshProcess([&] { return tovra::bench::firstTouch(static_cast<size_t>(size)); }));
  }
  std::fprintf(stderr, "open %.3f s, the design's floor %.3f s (medians)\n", median(openS), median(floorS));
  report("open_1gib_vs_design_floor_ratio", ratios(openS, floorS), "x", 2.0);
  std::fprintf(stderr, "cat of the page cache %.3f s, the first touch of 1 GiB of fresh memory %.3f s (medians)\n",
               median(catS), median(touchS));
  tovra::bench::shown("open_1gib_vs_cat_ratio", ratios(openS, catS), "x");
  tovra::bench::shown("first_touch_1gib_vs_cat_ratio", ratios(touchS, catS), "x");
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

}  // namespace

// The figures' groups, all of them when none is named on the command line
// (bench_key_to_frame keys): startup, frames, keys, open, quit.
bool wanted(int argc, char** argv, std::string_view group) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (group == argv[i]) return true;
  return false;
}

int main(int argc, char** argv) {
  tovra::testing::XServer x;
  if (!x.Running()) {
    std::fprintf(stderr, "bench_key_to_frame: Xvfb did not start\n");
    return 1;
  }
  const char* installed = installedBinary();
  if (!installed && wanted(argc, argv, "startup")) {
    std::fprintf(stderr, "bench_key_to_frame: TOVRA_INSTALLED_BINARY names no installed build (run-all sets it)\n");
    return 1;
  }
  const tovra::testing::TempDir temp("bench");
  const fs::path& dir = temp.path();
  const Paths paths{dir / "home", dir / "small.txt", dir / "100mb.txt", dir / "huge.txt", dir / "longline.txt"};
  fs::create_directories(paths.home);

  if (wanted(argc, argv, "startup")) {
    startupFigure(paths, installed);
    startupSyscallsFigure(paths, installed);
  }

  const int64_t hundredMb = 100'000'000, huge = int64_t{1} << 30;
  writeLines(paths.small, 1024);
  writeLines(paths.hundredMb, static_cast<size_t>(hundredMb));
  writeLines(paths.huge, static_cast<size_t>(huge));
  writeOneLine(paths.longLine, size_t{10} << 20);

  if (wanted(argc, argv, "frames")) framesPerReadFigure(paths);
  if (wanted(argc, argv, "keys")) keyCountFigures(paths, hundredMb, huge);
  if (wanted(argc, argv, "open")) openAndQuitFigures(paths, huge);
  if (wanted(argc, argv, "quit")) quitWaitFigure(paths);

  return tovra::bench::exitStatus();
}
