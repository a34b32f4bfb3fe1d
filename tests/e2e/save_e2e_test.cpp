// Saving in the real binary while the machine misbehaves or another user
// plays tricks: a signal in the middle of a long save, links planted in a
// shared folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/started_editor.hpp"

using namespace tovra::testing;
using namespace std::chrono_literals;

namespace {

// The save's own scratch files in a folder (".NAME.tovra-XXXXXX").
std::vector<std::string> scratchFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.find(".tovra-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Runs a command as the user nobody is, whether or not that user has a name here.
void runAsAnotherUser(const std::string& command) {
  int status = -1;
  const std::string out =
      RunCapture("setpriv --reuid=65534 --regid=65534 --clear-groups -- " + command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << command << ": " << out;
}

}  // namespace

TEST(SaveEndToEnd, SignalDuringALargeSaveLeavesTheOldTextAndNoTemporaryFile) {
  struct Case {
    const char* how;
    bool hardLinked;  // written in place
    bool hurried;     // a second signal of another kind ends the editor at once
  } cases[] = {{"through a temporary file", false, false},
               {"in place", true, false},
               {"through a temporary file, hurried", false, true},
               {"in place, hurried", true, true}};
  for (const Case& c : cases) {
    StartedEditor e;
    ASSERT_TRUE(e.ready) << c.how;
    TmuxSession& s = e.s;
    const fs::path doc = s.Work() / "doc.txt";
    const std::string old(1 << 20, 'o');
    std::ofstream(doc, std::ios::binary) << old;
    if (c.hardLinked) fs::create_hard_link(doc, s.Work() / "doc.link");
    std::string line(99, 'x');
    line += '\n';
    {
      std::ofstream big(s.Work() / "big.txt", std::ios::binary);
      for (int i = 0; i < 2000000; ++i) big << line;  // 200 MB
    }
    s.Type("q");
    s.Type("edit big.txt");
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitForText("big.txt", 30s)) << c.how;
    s.Type("q");
    s.Type("save doc.txt");
    s.Keys("Enter");
    // The signal comes once the save is under way: the temporary file is
    // there, or the file has grown past its old length.
    auto underWay = [&] { return c.hardLinked ? fs::file_size(doc) > old.size() : !scratchFiles(s.Work()).empty(); };
    ASSERT_TRUE(WaitUntil(underWay, 30s, 1ms)) << c.how << ": the save never got under way";
    const pid_t pid = s.Pid();
    ASSERT_GT(pid, 0) << c.how << ": the editor's pid is unknown";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    if (c.hurried) {
      ASSERT_EQ(::kill(pid, SIGUSR1), 0);
    }
    EXPECT_NE(s.WaitForExit(30s), -1) << c.how << ": the editor did not end";
    EXPECT_EQ(scratchFiles(s.Work()), std::vector<std::string>{}) << c.how;
    // Whether the save got to finish first or not, the file is whole.
    if (fs::file_size(doc) == old.size()) {
      EXPECT_TRUE(readFile(doc) == old) << c.how;
    } else {
      EXPECT_EQ(fs::file_size(doc), fs::file_size(s.Work() / "big.txt")) << c.how;
    }
  }
}

// Root saves into a folder anyone may write to (as /tmp is), where another
// user planted links: one to a file only root may write, one to a file not
// there yet. Neither is followed and the message says why; root's own link
// in the same folder is.
TEST(SaveEndToEnd, LinksPlantedByAnotherUserInASharedFolderAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting links as another user needs root";
  StartedEditor e({.width = 200});
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  const fs::path shared = s.Work() / "shared";
  const fs::path secret = s.Work() / "secret.conf";
  const fs::path chosen = s.Work() / "chosen.conf";
  fs::permissions(s.Work().parent_path(), fs::perms::others_exec, fs::perm_options::add);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  std::ofstream(secret) << "root's own\n";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  runAsAnotherUser("ln -s " + shellQuote(secret.string()) + " " + shellQuote((shared / "notes.txt").string()));
  runAsAnotherUser("ln -s " + shellQuote(chosen.string()) + " " + shellQuote((shared / "dangling.txt").string()));
  fs::create_symlink(s.Work() / "own.txt", shared / "mine.txt");

  s.Type("w");
  s.Type("typed");
  s.Keys("F12");
  for (const char* planted : {"shared/notes.txt", "shared/dangling.txt"}) {
    s.Type("q");
    s.Type(std::string("save ") + planted);
    s.Keys("Enter");
    const std::string message = std::string("Could not save to file \"") + planted + "\": \"" + planted +
                                "\" is a link planted in a shared folder by another user; not followed";
    EXPECT_TRUE(s.WaitForText(message)) << planted << "\n" << s.Row(23);
  }
  s.Type("q");
  s.Type("save shared/mine.txt");
  s.Keys("Enter");
  EXPECT_TRUE(s.WaitForText("Wrote 5 bytes to \"shared/mine.txt\"")) << s.Row(23);
  EXPECT_EQ(s.Quit(), 0);

  EXPECT_EQ(readFile(secret), "root's own\n");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_EQ(readFile(s.Work() / "own.txt"), "typed");
  EXPECT_TRUE(fs::is_symlink(shared / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(shared / "dangling.txt"));
  EXPECT_TRUE(fs::is_symlink(shared / "mine.txt"));
}
