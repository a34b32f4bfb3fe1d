#pragma once
// A real xterm on a private X server, running a shell script, with key
// presses sent through the X server by xdotool: keys arrive as a person's
// would, encoded by the terminal emulator itself. The script runs in a
// folder of its own (the working directory and HOME); it talks to the test
// through files there.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_session.hpp"
#include "support/xserver.hpp"

namespace tovra::testing {

struct XtermOptions {
  // Shell commands run in the terminal, in the session's folder; they leave
  // files for the test with `put NAME VALUE`.
  std::string script;
  // X resources for this xterm, as -xrm lines ("XTerm*name: value").
  std::vector<std::string> resources;
};

class XtermSession {
 public:
  XtermSession(const XServer& x, const XtermOptions& options) {
    // `put NAME VALUE` writes a file whole or not at all, so the test never
    // reads one half written. The terminal's window and tty first, so the
    // test can reach both.
    std::ofstream(dir_ / "run.sh") << "put() { printf '%s\\n' \"$2\" >\"$1.tmp\" && mv \"$1.tmp\" \"$1\"; }\n"
                                   << "put wid \"$WINDOWID\"\n"
                                   << "put tty \"$(tty)\"\n"
                                   << options.script << "\n"
                                   << "put done done\n";
    std::vector<std::string> argv = {"env",
                                     "-i",
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + dir_.string(),
                                     "DISPLAY=" + x.Display(),
                                     "LC_ALL=C.UTF-8",
                                     "xterm",
                                     "-geometry",
                                     "80x24"};
    for (const auto& resource : options.resources) {
      argv.push_back("-xrm");
      argv.push_back(resource);
    }
    argv.insert(argv.end(), {"-e", "sh", "-c", "cd " + shellQuote(dir_.string()) + " && . ./run.sh"});
    pid_ = spawn(argv);
    if (WaitForFile("wid", std::chrono::seconds(10))) window_ = trimmed(readFile(dir_ / "wid"));
  }
  ~XtermSession() { stop(pid_); }
  XtermSession(const XtermSession&) = delete;
  XtermSession& operator=(const XtermSession&) = delete;

  // Whether the xterm came up and runs the script.
  bool Started() const { return !window_.empty(); }
  const fs::path& Dir() const { return dir_; }

  // Presses keys (xdotool names: ctrl+2, shift+Tab, Return) in the xterm.
  void Keys(const std::string& keys) {
    RunCapture("xdotool windowfocus --sync " + window_ + " key --delay 40 " + keys + " 2>&1");
  }

  // Types text as key presses.
  void Type(const std::string& text) {
    RunCapture("xdotool windowfocus --sync " + window_ + " type --delay 40 " + shellQuote(text) + " 2>&1");
  }

  bool WaitForFile(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitUntil([&] { return fs::exists(dir_ / name); }, timeout);
  }
  // Waits until the file's text starts with prefix.
  bool WaitForFileStart(const std::string& name, const std::string& prefix,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitUntil([&] { return fs::exists(dir_ / name) && File(name).rfind(prefix, 0) == 0; }, timeout);
  }
  std::string File(const std::string& name) const { return readFile(dir_ / name); }

  // Waits until a program in the terminal has put the tty in raw mode (so
  // keys pressed from then on reach it), or has left it.
  bool WaitForRawMode(bool raw, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!WaitForFile("tty")) return false;
    std::string tty = trimmed(File("tty"));
    return WaitUntil(
        [&] {
          int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) return false;
          termios t{};
          bool got = ::tcgetattr(fd, &t) == 0;
          ::close(fd);
          return got && ((t.c_lflag & ICANON) == 0) == raw;
        },
        timeout);
  }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  TempDir tmp_{"xterm"};
  const fs::path& dir_ = tmp_.path();
  pid_t pid_ = -1;
  std::string window_;
};

}  // namespace tovra::testing
