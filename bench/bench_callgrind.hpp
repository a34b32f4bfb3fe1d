#pragma once
// Counting what a program does, rather than timing it: the program runs under
// callgrind (valgrind) with its instrumentation off, and the benchmark
// switches it on only around the work it counts, through vgdb's monitor
// commands. Switching the instrumentation on empties the simulated caches,
// so each counted piece of work starts cold, as after any pause; a dump
// after it gives its instructions and the cache lines it had to fetch from
// memory (last-level misses) and zeroes the counts for the next.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace tovra::bench {

// The command line that runs `program` under callgrind, its instrumentation
// off at the start, its dumps written to `out` (out.1, out.2, ...) and its
// messages to out.log, not to the terminal. The caches are fixed, so that
// the counts do not depend on the machine: 32 KiB for instructions and data
// each, 8 MiB last-level, 64-byte lines.
inline std::vector<std::string> callgrindCommand(const std::string& program, const std::filesystem::path& out) {
  return {"valgrind",
          "--tool=callgrind",
          "--instr-atstart=no",
          "--cache-sim=yes",
          "--I1=32768,8,64",
          "--D1=32768,8,64",
          "--LL=8388608,16,64",
          "--dump-line=no",
          "--callgrind-out-file=" + out.string(),
          "--log-file=" + out.string() + ".log",
          program};
}

// Sends monitor commands to the callgrind process `pid`, one after another;
// vgdb wakes a process blocked in a system call to take them at once.
inline bool callgrindMonitor(pid_t pid, std::initializer_list<const char*> commands) {
  std::vector<std::string> words{"vgdb", "--pid=" + std::to_string(pid), "--max-invoke-ms=1"};
  for (const char* command : commands) {
    words.push_back("-c");
    std::istringstream split(command);
    for (std::string word; split >> word;) words.push_back(word);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Counted {
  double instructions = 0;
  double coldLines = 0;  // lines fetched from memory: instruction and data reads, data writes
};

// The totals of one callgrind dump; nothing when it cannot be read.
inline std::vector<Counted> readCallgrindDump(const std::filesystem::path& dump) {
  std::ifstream in(dump);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    if (head == "events:") {
      for (std::string e; words >> e;) events.push_back(e);
    } else if (head == "totals:") {
      Counted c;
      for (std::size_t i = 0; i < events.size(); ++i) {
        double n = 0;
        words >> n;
        if (events[i] == "Ir") c.instructions = n;
        if (events[i] == "ILmr" || events[i] == "DLmr" || events[i] == "DLmw") c.coldLines += n;
      }
      return {c};
    }
  }
  return {};
}

}  // namespace tovra::bench
