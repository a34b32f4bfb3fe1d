#pragma once
// A private X server (Xvfb) for tests, and xclip as a clipboard owner.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/wait.hpp"

namespace tovra::testing {

// Starts a child process; its stdin reads from `input` when given.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string* input = nullptr, int stdoutFd = -1) {
  int pipeFds[2] = {-1, -1};
  if (input && pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (input) {
      dup2(pipeFds[0], 0);
      close(pipeFds[0]);
      close(pipeFds[1]);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (stdoutFd < 0) dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (input) {
    close(pipeFds[0]);
    size_t done = 0;
    while (done < input->size()) {
      ssize_t n = write(pipeFds[1], input->data() + done, input->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(pipeFds[1]);
  }
  return pid;
}

// Ends the process: SIGTERM, and SIGKILL when it has not ended 2 s later.
// Xvfb can miss a SIGTERM that comes just before it goes back to waiting
// for clients, and then sleeps until its next timer, up to ten minutes.
inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const pid_t child = pid;
  // 0 while it runs; its pid once reaped, -1 when it is no child to wait for.
  if (!WaitUntil([child] { return waitpid(child, nullptr, WNOHANG) != 0; }, std::chrono::seconds(2))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// An Xvfb on a display number it picks itself (or the one given); DISPLAY
// is set while it lives.
class XServer {
 public:
  explicit XServer(const std::string& display = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    // -noreset: by default the server resets whenever its last client
    // leaves, and a client that connects during that reset (xclip taking
    // the clipboard while a probe disconnects) is dropped.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset",
                                     "-screen", "0", "320x200x24"};
    if (!display.empty()) argv.insert(argv.begin() + 1, display);
    pid_ = spawn(argv);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      stop(pid_);
      return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  ~XServer() {
    stop(pid_);
    unsetenv("DISPLAY");
  }
  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  // Ends the server, as when the X session goes away; DISPLAY stays set.
  void Kill() { stop(pid_); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// An X server on a display number far above those that servers started
// with -displayfd take (the lowest free ones), so that once killed its
// number is still free for a test to start it again.
inline std::unique_ptr<XServer> XServerOnAHighNumber() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int number = 2000 + static_cast<int>(getpid() % 5000) * 4 + attempt * 20011 % 7919;
    auto server = std::make_unique<XServer>(fmt::format(":{}", number));
    if (server->Running()) return server;
  }
  return std::make_unique<XServer>();
}

// xclip holding `text` as the CLIPBOARD selection until destroyed.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const std::string& text) {
    pid_ = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, &text);
    // xclip takes the selection once it has read all of its input; on a
    // loaded machine that can take seconds.
    owned_ = WaitUntil(owned, std::chrono::seconds(15), std::chrono::milliseconds(10));
  }
  ~ClipboardOwner() { stop(pid_); }
  // Whether xclip was seen holding the selection.
  bool Owned() const { return owned_; }

 private:
  static bool owned() { return std::system("xclip -selection clipboard -o >/dev/null 2>&1") == 0; }
  pid_t pid_ = -1;
  bool owned_ = false;
};

}  // namespace tovra::testing
