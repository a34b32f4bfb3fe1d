// The real binary in tmux, fed what real terminals and files bring: bytes of
// other encodings, a paste start whose end never comes, signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "e2e/started_editor.hpp"

using namespace tovra::testing;
using namespace std::chrono_literals;

namespace {

bool waitForFile(const fs::path& p, const std::string& want, std::chrono::milliseconds timeout = 5s) {
  return WaitUntil([&] { return fs::exists(p) && readFile(p) == want; }, timeout);
}

// The signal numbers set in one of the masks of /proc/PID/status.
bool inSignalMask(pid_t pid, const std::string& field, int sig) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return (mask >> (sig - 1)) & 1;
  }
  return false;
}

}  // namespace

// A cp1252 file (0x92 the right quote, 0x80 the euro sign, 0xE9 é): the
// cursor steps over every byte, d d removes the line it is on, and the file
// is saved byte for byte.
TEST(TerminalEndToEnd, CodePageFileEditsAndSavesByteForByte) {
  StartedEditor e;
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  std::ofstream(s.Work() / "cp.txt", std::ios::binary) << "top\n\x80uro\ndon\x92t caf\xe9\n";
  s.Type("q");
  s.Type("edit cp.txt");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("cp.txt"));
  // Down to the line that begins with 0x80, and remove it.
  s.Keys("Down");
  s.Type("dd");
  // Past the quote, and type there.
  s.Keys("Right Right Right Right");
  s.Type("w");
  ASSERT_TRUE(s.WaitForText("WRITE"));
  s.Type("X");
  s.Keys("F12");
  s.Keys("C-s");
  EXPECT_TRUE(waitForFile(s.Work() / "cp.txt", "top\ndon\x92Xt caf\xe9\n")) << readFile(s.Work() / "cp.txt");
  EXPECT_EQ(s.Quit(), 0);
}

// A paste start without its end (a lost end marker, a misbehaving
// program): keys are dropped as pasted text until no byte has come for two
// seconds, then they count again.
TEST(TerminalEndToEnd, PasteStartWithoutEndStopsDroppingKeys) {
  StartedEditor e;
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  s.Keys("-H 1b 5b 32 30 30 7e");  // ESC [ 200 ~
  s.Type("w");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(s.WaitForText("WRITE", 200ms)) << "a key inside the pasted block was not dropped";
  std::this_thread::sleep_for(1500ms);
  s.Type("w");
  EXPECT_TRUE(s.WaitForText("WRITE")) << "keys are still dropped after the paste wait";
  s.Type("ok");
  EXPECT_TRUE(s.WaitForText("   0 ok"));
  EXPECT_EQ(s.Quit(), 0);
}

// Writes to a closed pipe or past the file size limit are errors the
// program reports, not signals that end it; a signal that ends it by
// default ends it, with the terminal given back first.
TEST(TerminalEndToEnd, WriteSignalsIgnoredAndOthersEndTheProgram) {
  StartedEditor e;
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  pid_t pid = s.Pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(inSignalMask(pid, "SigIgn", SIGPIPE));
  EXPECT_TRUE(inSignalMask(pid, "SigIgn", SIGXFSZ));
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP, SIGIO, SIGPWR, SIGRTMIN,
                  SIGRTMIN + 3, SIGRTMAX})
    EXPECT_TRUE(inSignalMask(pid, "SigCgt", sig)) << strsignal(sig) << " is not handled";
  kill(pid, SIGUSR1);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGUSR1);
}

// Stopped from outside, where no handler sees it, the editor runs on once
// its shell brings it back: the shell has put the terminal in cooked mode,
// and the editor takes it again and draws the whole screen, so that keys
// reach it instead of being echoed. Then a stop it gives the terminal back
// for (SIGTSTP) and a continue without a stop change nothing of that.
TEST(TerminalEndToEnd, StoppedAndContinuedTheEditorTakesTheTerminalAgain) {
  StartedEditor e({.jobOfShell = true});
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  pid_t pid = s.Pid();
  ASSERT_GT(pid, 0);
  auto stopAndForeground = [&](const std::function<void()>& stop) {
    stop();
    ASSERT_TRUE(s.WaitForText("Stopped")) << "the shell did not report the stop";
    s.Foreground();
    // The whole screen again: the shell's lines are gone.
    ASSERT_TRUE(s.WaitForScreen([](const std::vector<std::string>& rows) {
      for (const auto& r : rows)
        if (r.find("Stopped") != std::string::npos || r.find("fg;") != std::string::npos) return false;
      return rows.size() > 22 && rows[22].find("NORMAL") != std::string::npos;
    })) << s.Row(0) << "\n" << s.Row(22) << "\n" << s.Row(23);
  };

  stopAndForeground([&] { kill(pid, SIGSTOP); });
  s.Type("wtyped-one");
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("typed-one")) << s.Row(1) << "\n" << s.Row(23);
  EXPECT_EQ(s.Row(1), "   0 typed-one");
  EXPECT_NE(s.Row(22).find("NORMAL"), std::string::npos) << s.Row(22);
  EXPECT_EQ(s.Row(23).find("typed"), std::string::npos) << "echoed by the terminal: " << s.Row(23);

  stopAndForeground([&] { kill(pid, SIGTSTP); });
  // A continue without a stop only draws the screen again.
  kill(pid, SIGCONT);
  s.Type("w-two");
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("typed-one-two")) << s.Row(1) << "\n" << s.Row(23);

  s.Keys("C-q");
  s.Keys("Enter");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_NE(s.Stdout().find("typed-one-two"), std::string::npos);
}
