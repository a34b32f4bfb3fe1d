#pragma once
// A private X server (Xvfb) for tests, and xclip as a clipboard owner.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tovra::testing {

// Starts a child process; its stdin reads from `input` when given.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string* input = nullptr,
                   int stdoutFd = -1) {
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

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// An Xvfb on a display number it picks itself; DISPLAY is set while it lives.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "320x200x24"});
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

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// xclip holding `text` as the CLIPBOARD selection until destroyed.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const std::string& text) {
    pid_ = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, &text);
    // xclip takes the selection once it has read all of its input.
    for (int i = 0; i < 200 && !owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~ClipboardOwner() { stop(pid_); }

 private:
  static bool owned() {
    return std::system("xclip -selection clipboard -o >/dev/null 2>&1") == 0;
  }
  pid_t pid_ = -1;
};

}  // namespace tovra::testing
