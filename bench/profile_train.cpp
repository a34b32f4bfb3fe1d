// Drives an instrumented editor through an ordinary session, so that the
// optimised build can lay its code out by what a session runs: opening
// files, typing, moving, thousands of cursors, undo and redo, palette commands,
// splits and tabs, a save and the quit with its dump. Most of it is typing
// at one cursor, as most of a real session is: the compiler takes the code
// a typed key runs for hot only when it weighs as much in the counts as the
// loops over thousands of cursors and over a file's bytes. The counts are
// written when the editor ends.
//
//   profile_train EDITOR
//
// Fails when the editor does not start or does not end by its quit.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"
#include "support/xserver.hpp"

#include "bench_pty.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovra::bench::Pty;

namespace {

constexpr std::string_view up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
constexpr std::string_view shiftDown = "\x1b[1;2B", ctrlLeft = "\x1b[1;5D", ctrlTab = "\x1b[9;5u";
constexpr std::string_view f12 = "\x1b[24~", backspace = "\x7f";

// Lines of words with tabs and a few multi-byte characters, of about `bytes`.
void writeText(const fs::path& p, std::size_t bytes) {
  const std::string line = "\tint value = compute(alpha, beta); // caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 ok\n";
  std::ofstream out(p, std::ios::binary);
  for (std::size_t done = 0; done < bytes; done += line.size()) out << line;
}

void writeLongLine(const fs::path& p, std::size_t bytes) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(bytes, 'x') << '\n';
}

// Each key as a quick typist gives it: the next one after the frame.
void press(Pty& e, std::string_view key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    e.Send(key);
    e.Settle(1ms);
  }
}

void type(Pty& e, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) press(e, text.substr(i, 1));
}

void command(Pty& e, std::string_view line) {
  press(e, "q");  // the palette, with its "/"
  type(e, line);
  press(e, "\r");
  e.Settle(50ms);
}

constexpr std::string_view sentence = "the quick brown fox jumps over the lazy dog, 0123456789. ";

// Lines of typing at one cursor in write mode, each ended by Enter.
void typeLines(Pty& e, int lines) {
  for (int i = 0; i < lines; ++i) {
    type(e, sentence.substr(0, 40));
    press(e, "\r");
  }
}

void session(Pty& e, const fs::path& dir) {
  command(e, "edit " + (dir / "text.txt").string());
  type(e, "200");
  press(e, down);
  press(e, "w");
  typeLines(e, 300);
  press(e, backspace, 30);
  press(e, left, 20);
  press(e, right, 10);
  press(e, up, 5);
  press(e, down, 8);
  press(e, "\t");
  // Many cursors: type, delete and break lines at each, then undo and redo
  // it all; enough of them that the loops over cursors count as hot.
  press(e, shiftDown, 3000);
  type(e, sentence);
  press(e, backspace, 10);
  press(e, "\r");
  press(e, "\x1b");
  e.Settle(100ms);  // a lone Esc is told from a key's start by its pause
  press(e, f12);
  press(e, "z", 80);
  press(e, "y", 40);
  press(e, down, 60);
  press(e, up, 30);
  command(e, "version");
  command(e, "s " + (dir / "saved.txt").string());
  // A split beside, a tab, and back.
  press(e, "\x0c");
  press(e, "\r");
  press(e, "w");
  type(e, sentence);
  press(e, f12);
  press(e, ctrlLeft);
  press(e, "\r");
  press(e, ctrlTab);
  command(e, "edit " + (dir / "long.txt").string());
  press(e, "w");
  type(e, sentence);
  press(e, right, 40);
  press(e, f12);
  press(e, "\x18");  // close the buffer
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: profile_train EDITOR\n");
    return 2;
  }
  tovra::testing::XServer x;
  if (!x.Running()) {
    std::fprintf(stderr, "profile_train: Xvfb did not start\n");
    return 1;
  }
  const tovra::testing::TempDir temp("train");
  const fs::path home = temp.path() / "home";
  fs::create_directories(home);
  writeText(temp.path() / "text.txt", 4 << 20);
  writeLongLine(temp.path() / "long.txt", 1 << 20);

  Pty e(argv[1], home, true);
  if (!e.WaitFor("NORMAL", 30s)) {
    std::fprintf(stderr, "profile_train: the editor did not start\n");
    return 1;
  }
  session(e, temp.path());
  command(e, "quit");
  if (!e.WaitForExit(60s).ended) {
    std::fprintf(stderr, "profile_train: the editor did not end after quitting\n");
    return 1;
  }
  return 0;
}
