// Saving in the real binary while the machine misbehaves: a signal in the
// middle of a long save.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/tmux_session.hpp"
#include "support/xserver.hpp"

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

TEST(SaveEndToEnd, SignalDuringALargeSaveLeavesNoTemporaryFile) {
  XServer x;
  ASSERT_TRUE(x.Running());
  SessionOptions options;
  options.display = x.Display();
  TmuxSession s(options);
  ASSERT_TRUE(s.WaitForText("NORMAL"));
  std::string line(99, 'x');
  line += '\n';
  {
    std::ofstream big(s.Work() / "big.txt", std::ios::binary);
    for (int i = 0; i < 2000000; ++i) big << line;  // 200 MB
  }
  s.Type("q");
  s.Type("edit big.txt");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("big.txt", 30s));
  s.Type("q");
  s.Type("save out.txt");
  s.Keys("Enter");
  // The signal comes once the temporary file is there, mid-save.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (scratchFiles(s.Work()).empty() && !fs::exists(s.Work() / "out.txt") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(scratchFiles(s.Work()).empty()) << "the save ended before it could be interrupted";
  ASSERT_EQ(::kill(s.Pid(), SIGTERM), 0);
  EXPECT_NE(s.WaitForExit(30s), -1) << "the editor did not end";
  EXPECT_EQ(scratchFiles(s.Work()), std::vector<std::string>{});
  // Whether the save got to finish first or not, no half text stands as out.txt.
  if (fs::exists(s.Work() / "out.txt")) {
    EXPECT_EQ(fs::file_size(s.Work() / "out.txt"), fs::file_size(s.Work() / "big.txt"));
  }
}
