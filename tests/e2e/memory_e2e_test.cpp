// The real editor under an address space limit (ulimit -v): a counted paste
// of a large clipboard text into a large file runs out of memory, and is
// refused whole while the editor goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/tmux_session.hpp"
#include "support/xserver.hpp"

namespace tovra::testing {
namespace {

TEST(EndToEnd, CountedPastePastTheMemoryLimitIsRefusedWhole) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
  auto server = XServerOnAHighNumber();
  ASSERT_TRUE(server->Running());
  // A pasted line that the text never holds otherwise.
  std::string pasted;
  while (pasted.size() < (size_t{24} << 20)) pasted += "clipboard line\n";
  TmuxSession s({.width = 100, .display = server->Display(), .addressSpaceKiB = 1'000'000});
  {
    std::ofstream file(s.Work() / "big.txt");
    const std::string line(99, 'f');
    for (int i = 0; i < 1'500'000; ++i) file << line << '\n';  // 150 MB
  }
  ASSERT_TRUE(s.WaitForText("NORMAL"));
  s.Keys("C-e");
  s.Type("big.txt");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("fffff")) << s.Row(23);
  ClipboardOwner owner(pasted);
  ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
  s.Type("9v");
  ASSERT_TRUE(s.WaitForText("Not enough memory", std::chrono::seconds(30))) << s.Row(22) << "\n" << s.Row(23);
  // The editor goes on: a small edit, and the undo history holds only it.
  s.Type("w");
  s.Type("kept");
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("keptfffff")) << s.Row(1);
  s.Type("z");
  ASSERT_TRUE(s.WaitForText("kepfffff")) << s.Row(1);
  EXPECT_EQ(s.Quit(), 0) << s.Stderr();
  const std::string out = s.Stdout();
  EXPECT_EQ(out.find("clipboard line"), std::string::npos);
  EXPECT_NE(out.find("kepfffff"), std::string::npos);
}

}  // namespace
}  // namespace tovra::testing
