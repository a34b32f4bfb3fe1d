// Recovery copies from the real binary: text typed into a file's buffer and
// into a new buffer survives a hang-up, SIGTERM, the other signals that end
// a program by default and the terminal's server going away, in the
// recovery folder; the file itself is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>

#include "e2e/started_editor.hpp"

using namespace tovra::testing;
using namespace std::chrono_literals;

namespace {

// Opens notes.txt and types into it, then types into a new buffer beside it.
void typeIntoTwoBuffers(TmuxSession& s) {
  s.Type("q");
  s.Type("edit notes.txt");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("notes.txt"));
  s.Type("w");
  s.Type("typed into the file ");
  s.Keys("F12");
  s.Keys("C-l");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("Buffer 2"));
  s.Type("w");
  s.Type("never saved anywhere");
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("never saved anywhere"));
}

}  // namespace

TEST(Recovery, HangUpTerminationAndALostTerminalKeepTheUnsavedText) {
  XServer x;
  ASSERT_TRUE(x.Running());
  struct Case {
    const char* what;
    int signal;  // sent to the editor; 0: the tmux server is killed instead
  } cases[] = {{"SIGHUP", SIGHUP},
               {"SIGTERM", SIGTERM},
               {"SIGUSR1", SIGUSR1},
               {"SIGRTMIN+3", SIGRTMIN + 3},
               {"tmux server killed", 0}};
  for (const Case& c : cases) {
    TmuxSession s({.width = 120, .display = x.Display()});
    ASSERT_TRUE(s.WaitForText("NORMAL")) << c.what;
    std::ofstream(s.Work() / "notes.txt") << "the file's own text\n";
    typeIntoTwoBuffers(s);
    pid_t pid = s.Pid();
    ASSERT_GT(pid, 0);
    if (c.signal != 0) {
      kill(pid, c.signal);
      EXPECT_EQ(s.WaitForExit(), 128 + c.signal) << c.what;
    } else {
      s.tmux("kill-server");
      EXPECT_TRUE(WaitUntil([&] { return !ProcessRunning(pid); }, 5s, 10ms)) << c.what;
    }

    fs::path folder = s.Home() / ".local/state/tovra/recovery";
    auto files = TempDir::GetAll(folder);
    const std::string suffix = "." + std::to_string(pid) + ".";
    std::map<std::string, std::string> texts;  // by the name before the suffix
    for (const auto& [name, text] : files) texts[name.substr(0, name.find(suffix))] = text;
    EXPECT_EQ(texts, (std::map<std::string, std::string>{{"notes.txt", "typed into the file the file's own text\n"},
                                                         {"buffer-2", "never saved anywhere"}}))
        << c.what;
    EXPECT_EQ(readFile(s.Work() / "notes.txt"), "the file's own text\n") << c.what;
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    for (const auto& [name, text] : files) {
      ASSERT_EQ(stat((folder / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    if (c.signal != 0) {
      EXPECT_EQ(s.Stdout(), "") << "no exit report after " << c.what;
    }
  }
}

TEST(Recovery, ANormalQuitWritesNoCopyButKeepsTheJournals) {
  StartedEditor e({.width = 120});
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  std::ofstream(s.Work() / "notes.txt") << "the file's own text\n";
  typeIntoTwoBuffers(s);
  s.Type("q");
  s.Type("quit");
  s.Keys("Enter");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_NE(s.Stdout().find("never saved anywhere"), std::string::npos);
  // Nothing is written at the quit but the journals it leaves for the next start.
  EXPECT_FALSE(fs::exists(s.Home() / ".local/state/tovra/recovery"));
  EXPECT_EQ(TempDir::GetAll(s.Home() / ".local/state/tovra/journal").size(), 2u);
}

// A recovery folder another user made, open to all, is not used: the text
// cannot be kept there, and standard error says so and why.
TEST(Recovery, AFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  const uid_t other = 65534;
  XServer x;
  ASSERT_TRUE(x.Running());
  auto prepare = [&](const fs::path& home) {
    const fs::path folder = home / ".local/state/tovra/recovery";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
  };
  TmuxSession s({.width = 120, .display = x.Display(), .prepareHome = prepare});
  ASSERT_TRUE(s.WaitForText("NORMAL"));
  s.Type("w");
  s.Type("never saved anywhere");
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("never saved anywhere"));
  const pid_t pid = s.Pid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM);

  const fs::path folder = s.Home() / ".local/state/tovra/recovery";
  const std::string stderrText = s.Stderr();
  EXPECT_NE(stderrText.find(": the folder \"" + folder.string() + "\" belongs to another user (uid 65534); not used\n"),
            std::string::npos)
      << stderrText;
  EXPECT_NE(stderrText.find("tovra: could not keep the unsaved text of "), std::string::npos) << stderrText;
  EXPECT_TRUE(TempDir::GetAll(folder).empty());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(st.st_uid, other);
}
