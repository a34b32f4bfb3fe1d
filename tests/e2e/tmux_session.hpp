#pragma once
// Drives the real binary in a private tmux server: type keys, read the screen,
// collect what the program wrote to standard output and error and its exit
// status.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace tovra::testing {

namespace fs = std::filesystem;

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

inline std::string readFile(const fs::path& p) { return TempDir::Get(p); }

// Whether the process still runs. Once its shell is gone it is no child of
// ours, and where nothing reaps orphans it stays a zombie after it ended.
inline bool ProcessRunning(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

struct SessionOptions {
  int width = 80;
  int height = 24;
  std::string display = "";     // empty: DISPLAY unset
  std::string userScript = "";  // written to ~/.config/tovra/tovra.lua when not empty
  // Runs on the new home folder before the editor starts.
  std::function<void(const fs::path& home)> prepareHome = nullptr;
  // The editor is typed as a command into an interactive bash, which runs
  // it as a foreground job and takes the terminal back when it stops; the
  // status comes once the job ends after Foreground.
  bool jobOfShell = false;
  // Shell commands run in the pane, in the working folder, before the
  // editor starts and after it has ended (before its status is written).
  std::string beforeStart = "";
  std::string afterExit = "";
  // The editor's address space limit in KiB (ulimit -v); 0: none.
  int64_t addressSpaceKiB = 0;
};

class TmuxSession {
 public:
  explicit TmuxSession(const SessionOptions& options) {
    home_ = dir_ / "home";
    work_ = dir_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
    if (!options.userScript.empty()) {
      fs::create_directories(home_ / ".config/tovra");
      std::ofstream(home_ / ".config/tovra/tovra.lua") << options.userScript;
    }
    if (options.prepareHome) options.prepareHome(home_);
    socket_ = "tovra-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter()++);
    std::string env = "env -i PATH=/usr/bin:/bin TERM=tmux-256color COLORTERM=truecolor TMUX=\"$TMUX\" HOME=" +
                      shellQuote(home_.string());
    if (!options.display.empty()) env += " DISPLAY=" + shellQuote(options.display);
    // The editor reads /dev/tty itself, so it may run as an asynchronous
    // child of the shell; that gives its pid for the terminal-lost check.
    // The pid and the status files are written whole or not at all.
    std::string editor = env + " " + shellQuote(TOVRA_BINARY) + " >" + shellQuote((dir_ / "stdout").string()) +
                         " 2>" + shellQuote((dir_ / "stderr").string());
    // A subshell that becomes the editor, so that $! is still its pid.
    if (options.addressSpaceKiB > 0)
      editor = "(ulimit -v " + std::to_string(options.addressSpaceKiB) + " && exec " + editor + ")";
    const std::string size = " -x " + std::to_string(options.width) + " -y " + std::to_string(options.height) + " ";
    // Modified keys (ctrl+digit, ctrl+shift+letter) reach an application that asks for them.
    const std::string server = "-f /dev/null set -s extended-keys on \\; new-session -d -s main" + size;
    if (options.jobOfShell) {
      // A process of the job writes its pid and becomes the editor.
      tmux(server + shellQuote(env + " PS1='$ ' bash --norc --noprofile -i"));
      Type("cd " + shellQuote(work_.string()) + " && sh -c " + shellQuote(writeWhole("pid", "$$") + " && exec \"$@\"") +
           " sh " + editor);
      Keys("Enter");
      return;
    }
    std::string program = "cd " + shellQuote(work_.string()) + " && " + step(options.beforeStart) + editor + " & " +
                          writeWhole("pid", "$!") + "; wait $!; ended=$?; " + step(options.afterExit) +
                          writeWhole("status", "$ended");
    tmux(server + shellQuote("sh -c " + shellQuote(program)));
  }
  ~TmuxSession() { tmux("kill-server"); }

  const fs::path& Home() const { return home_; }
  const fs::path& Work() const { return work_; }

  // Literal text, typed as characters.
  void Type(const std::string& text) { tmux("send-keys -t main -l " + shellQuote(text)); }
  // tmux key names: Enter, Escape, F12, C-s, Down, ...
  void Keys(const std::string& names) { tmux("send-keys -t main " + names); }

  // The screen's rows as text; with colours as escape sequences when asked.
  std::vector<std::string> Screen(bool colours = false) {
    std::string out = tmux(std::string("capture-pane -p -t main") + (colours ? " -e" : ""));
    std::vector<std::string> rows;
    std::stringstream s(out);
    for (std::string line; std::getline(s, line);) rows.push_back(line);
    return rows;
  }
  std::string Row(int y, bool colours = false) {
    auto rows = Screen(colours);
    return y < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(y)] : std::string();
  }

  // Polls until `ready` holds for the screen or the time is up.
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& ready,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return WaitUntil([&] { return ready(Screen()); }, timeout);
  }
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return WaitForScreen(
        [&](const std::vector<std::string>& rows) {
          for (const auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
          return false;
        },
        timeout);
  }

  // Quits through the palette from any mode; the exit status as WaitForExit.
  int Quit() {
    Keys("F12");
    Type("q");
    Type("quit");
    Keys("Enter");
    return WaitForExit();
  }

  // Waits for the program to end; its exit status, or -1 on time-out.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const fs::path status = dir_ / "status";
    if (!WaitUntil([&] { return fs::exists(status); }, timeout, std::chrono::milliseconds(10))) return -1;
    return std::atoi(readFile(status).c_str());
  }
  std::string Stdout() { return readFile(dir_ / "stdout"); }
  std::string Stderr() { return readFile(dir_ / "stderr"); }

  // The editor's process id, once the shell has started it; -1 if the shell
  // has not told it in time.
  pid_t Pid() {
    WaitUntil([&] { return fs::exists(dir_ / "pid"); }, std::chrono::seconds(2), std::chrono::milliseconds(10));
    const int pid = std::atoi(readFile(dir_ / "pid").c_str());
    return pid > 0 ? static_cast<pid_t>(pid) : -1;
  }

  // With jobOfShell: brings the stopped editor back to the foreground, and
  // records its status once it leaves it: the exit status, or 128 and the
  // signal that stopped it again.
  void Foreground() {
    Type("rm -f " + shellQuote((dir_ / "status").string()) + "; fg; " + writeWhole("status", "$?"));
    Keys("Enter");
  }

  // Closes the pane, as when the terminal window goes away.
  void KillPane() { tmux("kill-pane -t main"); }

  std::string tmux(const std::string& args) { return RunCapture("tmux -L " + socket_ + " " + args + " 2>/dev/null"); }

 private:
  // A shell command that writes `value` to the session's file `name` through
  // a temporary file, so that a reader never sees it half-written.
  std::string writeWhole(const std::string& name, const std::string& value) const {
    const std::string file = (dir_ / name).string();
    return "echo " + value + " >" + shellQuote(file + ".tmp") + " && mv " + shellQuote(file + ".tmp") + " " +
           shellQuote(file);
  }

  static std::string step(const std::string& commands) { return commands.empty() ? "" : commands + "; "; }

  // Sessions may start on several threads at once: each needs a server of its own.
  static std::atomic<int>& counter() {
    static std::atomic<int> n = 0;
    return n;
  }
  TempDir tmp_{"e2e"};
  const fs::path& dir_ = tmp_.path();
  fs::path home_, work_;
  std::string socket_;
};

}  // namespace tovra::testing
