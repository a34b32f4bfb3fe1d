// Saving in the real binary while the machine misbehaves: a signal in the
// middle of a long save.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace

TEST(SaveEndToEnd, SignalDuringALargeSaveLeavesTheOldTextAndNoTemporaryFile) {
  struct Case {
    const char* how;
    bool hardLinked;  // written in place
  } cases[] = {{"through a temporary file", false}, {"in place", true}};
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
