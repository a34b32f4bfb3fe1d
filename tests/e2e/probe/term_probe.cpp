// Run by the end-to-end tests inside the terminal under test (xterm, or tmux
// in xterm), on /dev/tty:
//
//   tovra_term_probe modes FILE
//     asks the terminal with DECRQM for each mode the editor changes and
//     writes one "mode=answer" line per mode to FILE (the answer as DECRQM
//     gives it: 1 set, 2 reset, 0 unknown; "none" when the terminal gave
//     none), or "no answer" when it did not answer at all.
//   tovra_term_probe keys FILE
//     takes the terminal over as the editor does and writes the name of
//     every key pressed to FILE, one a line, until ctrl+q; the first line is
//     "ready", once the keyboard mode is settled.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/term/decoder.hpp"
#include "platform/term/terminal.hpp"

namespace term = tovra::platform::term;
using namespace std::chrono_literals;

namespace {

constexpr int modes[] = {1, 7, 25, 66, 1000, 1002, 1003, 1006, 2004};

int probeModes(const char* path) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) return 2;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return 2;
  termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  std::string queries;
  for (int mode : modes) queries += fmt::format("\x1b[?{}$p", mode);
  queries += "\x1b[c";
  if (::write(fd, queries.data(), queries.size()) != static_cast<ssize_t>(queries.size())) return 2;

  term::InputDecoder decoder;
  std::vector<term::Event> ignored;
  auto until = std::chrono::steady_clock::now() + 3s;
  while (!decoder.Replies().PrimaryAttributes && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    decoder.Feed(std::string_view(buf, static_cast<std::size_t>(n)), std::chrono::steady_clock::now(), ignored);
  }
  ::tcsetattr(fd, TCSAFLUSH, &saved);

  std::ofstream out(path);
  if (!decoder.Replies().PrimaryAttributes) {
    out << "no answer\n";
    return 0;
  }
  for (int mode : modes) {
    auto it = decoder.Replies().Modes.find(mode);
    out << mode << '=' << (it == decoder.Replies().Modes.end() ? std::string("none") : std::to_string(it->second))
        << '\n';
  }
  return 0;
}

int probeKeys(const char* path) {
  auto screen = term::TerminalScreen::Create();
  if (!screen || (*screen)->Init()) return 2;
  (*screen)->EnableMouse();
  (*screen)->EnablePaste();
  std::FILE* out = std::fopen(path, "w");
  if (!out) return 2;
  while (!(*screen)->Features().Decided) std::this_thread::sleep_for(5ms);
  std::fputs("ready\n", out);
  std::fflush(out);
  while (true) {
    term::Event event = (*screen)->PollEvent();
    if (std::holds_alternative<term::TerminalLostEvent>(event)) break;
    const auto* key = std::get_if<term::KeyEvent>(&event);
    if (!key) continue;
    std::fprintf(out, "%s\n", key->Name().c_str());
    std::fflush(out);
    if (key->Name() == "Ctrl+Q") break;
  }
  (*screen)->Fini();
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "modes") return probeModes(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "keys") return probeKeys(argv[2]);
  std::fprintf(stderr, "usage: tovra_term_probe modes|keys FILE\n");
  return 2;
}
