#pragma once
// A pseudo-terminal for the terminal screen's tests: the test plays the
// terminal on the master side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace tovra::platform::term::testing {

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  static Pty Open(int width = 80, int height = 24) {
    Pty pty;
    char name[256] = {};
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    if (::openpty(&pty.master, &pty.slave, name, nullptr, &ws) == 0) pty.path = name;
    return pty;
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
  }
};

// Sends bytes as the terminal would.
inline void Type(int master, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads what the program wrote until needle has come (or the end of the
// output, or the time is up); returns everything read.
inline std::string ReadUntil(int master, std::string_view needle,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + limit;
  while (out.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[8192];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Reads until nothing more comes for quiet.
inline std::string ReadQuiet(int master, std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
  std::string out;
  while (true) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    char buf[8192];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tovra::platform::term::testing
