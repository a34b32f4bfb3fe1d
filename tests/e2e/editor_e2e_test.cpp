// The real binary in tmux, with a private X server for the clipboard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "e2e/started_editor.hpp"

using namespace tovra::testing;
using namespace std::chrono_literals;

// Sessions that only type and then look: the screen rows, the files in the
// working folder and the exit report.
TEST(EndToEnd, KeysRowsAndFiles) {
  const std::string original = "crlf\r\n\tTab\there\ninvalid \xff\xfe bytes\nmulti \xe2\x82\xac byte\n";
  const Scenario cases[] = {
      {.name = "the start-up frame",
       .rows = {{0, "0: Buffer 1"}, {1, "   0"}, {2, ""}, {22, " 1" + std::string(66, ' ') + "H    NORMAL"}}},
      {.name = "typing in write mode",
       .steps = {{.type = "w", .waitFor = "WRITE"},
                 {.type = "h\xc3\xa9llo", .keys = "Enter"},
                 {.type = "x", .waitFor = "   0 x"}},
       .rows = {{1, "   1 h\xc3\xa9llo"}, {2, "   0 x"}},
       .inReport = {"Workspace", "BufferManager", "\"h\\xc3\\xa9llo\\nx\""}},
      {.name = "save then edit gives the same bytes",
       .filesBefore = {{"in.txt", original}},
       .steps = {{.type = "q"},
                 {.type = "edit in.txt", .keys = "Enter", .waitFor = "in.txt"},
                 {.type = "q"},
                 {.type = "save out.txt",
                  .keys = "Enter",
                  .waitFor = "Wrote " + std::to_string(original.size()) + " bytes to \"out.txt\""}},
       .filesAfter = {{"in.txt", original}, {"out.txt", original}}},
      {.name = "a missing file is reported, the buffer keeps its text",
       .steps = {{.type = "w", .waitFor = "WRITE"},
                 {.type = "kept", .keys = "F12", .waitFor = "NORMAL"},
                 {.type = "q"},
                 {.type = "edit missing.txt", .keys = "Enter", .waitFor = "Could not edit file \"missing.txt\""}},
       .rows = {{1, "   0 kept"}},
       .inReport = {"\"kept\""}},
      {.name = "an empty clipboard goes to the diagnostic text",
       .steps = {{.type = "v", .waitFor = "tovra.error:Clipboard read failed: "}},
       .inReport = {"tovra.error:Clipboard read failed: "}},
      {.name = "workspaces through modified digits",
       .steps = {{.keys = "C-2", .waitFor = " 1 2"},
                 {.keys = "Enter", .waitFor = "0: Buffer 2"},
                 {.keys = "C-1", .waitFor = "0: Buffer 1"}},
       .rows = {{0, "0: Buffer 1"}}},
  };
  for (const Scenario& c : cases) Play(c);
}

// The whole exit report of a short session, byte for byte: two buffers in a
// split, text with a tab, a non-ASCII letter and several lines, and the
// cursors where the typing left them. Any change to what the report holds or
// how it is written shows here; a changed report is written beside the build
// for a look.
TEST(EndToEnd, ExitReportIsTheGoldenOne) {
  // A user script, so that no message names the session's temporary home.
  StartedEditor e({.userScript = "-- nothing to set\n"});
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  s.Type("w");
  ASSERT_TRUE(s.WaitForText("WRITE"));
  s.Type("h\xc3\xa9llo\tworld");
  s.Keys("Enter");
  s.Type("second line");
  ASSERT_TRUE(s.WaitForText("second line"));
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("NORMAL"));
  s.Keys("C-l");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("Buffer 2"));
  s.Type("w");
  ASSERT_TRUE(s.WaitForText("WRITE"));
  s.Type("right pane");
  ASSERT_TRUE(s.WaitForText("right pane"));
  ASSERT_EQ(s.Quit(), 0);

  const std::string golden = readFile(fs::path(TOVRA_SOURCE_DIR) / "tests/e2e/golden/exit-report.txt");
  const std::string out = s.Stdout();
  if (out != golden) std::ofstream(fs::path(TOVRA_BINARY).parent_path() / "exit-report.actual.txt") << out;
  EXPECT_EQ(out, golden);
}

TEST(EndToEnd, SplitAndPasteFromTheClipboard) {
  StartedEditor e;
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  s.Keys("C-l");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForScreen([](const std::vector<std::string>& rows) {
    return rows.size() > 0 && rows[0].find("Buffer 2") != std::string::npos &&
           rows[0].find("Buffer 1") != std::string::npos;
  })) << s.Row(0);
  auto rows = s.Screen();
  EXPECT_EQ(rows[0].find("0: Buffer 1"), 0u) << rows[0];
  EXPECT_EQ(rows[0].find("0: Buffer 2"), 40u) << rows[0];

  {
    ClipboardOwner owner("pasted text");
    ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
    s.Type("v");
    ASSERT_TRUE(s.WaitForText("pasted text")) << s.Row(1);
  }
  EXPECT_EQ(s.Quit(), 0);
}

TEST(EndToEnd, LostDisplayFailsThePasteNotTheEditor) {
  auto server = XServerOnAHighNumber();
  XServer& x = *server;
  ASSERT_TRUE(x.Running());
  std::string display = x.Display();
  TmuxSession s({.width = 160, .display = display});
  ASSERT_TRUE(s.WaitForText("NORMAL"));
  s.Type("w");
  s.Type("unsaved words");
  s.Keys("F12");
  ASSERT_TRUE(s.WaitForText("   0 unsaved words"));
  x.Kill();
  s.Type("v");
  ASSERT_TRUE(s.WaitForText("tovra.error:Clipboard read failed: clipboard: the display connection was lost"))
      << s.Row(22);

  // A server on that display again: the next paste connects to it.
  XServer again(display);
  ASSERT_TRUE(again.Running());
  {
    ClipboardOwner owner(" pasted again");
    ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
    s.Type("v");
    ASSERT_TRUE(s.WaitForText("   0 unsaved words pasted again")) << s.Row(1) << "\n" << s.Row(22) << "\n" << s.Row(23);
  }
  EXPECT_EQ(s.Quit(), 0);
  EXPECT_NE(s.Stdout().find("unsaved words pasted again"), std::string::npos);
}

TEST(EndToEnd, StartupWithoutDisplayFails) {
  TmuxSession s({});
  EXPECT_EQ(s.WaitForExit(), 1);
  std::string out = s.Stdout();
  EXPECT_EQ(out.rfind("[tovra-error] ", 0), 0u) << out;
  EXPECT_NE(out.back(), '\n');
}

TEST(EndToEnd, ClosingTheTerminalEndsTheEditor) {
  StartedEditor e;
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  pid_t pid = s.Pid();
  ASSERT_GT(pid, 0);
  s.KillPane();
  EXPECT_TRUE(WaitUntil([&] { return !ProcessRunning(pid); }, 1500ms, 10ms)) << "the editor still runs after its terminal went away";
}

TEST(EndToEnd, UserScriptColoursAndErrors) {
  XServer x;
  ASSERT_TRUE(x.Running());
  {
    TmuxSession s({.display = x.Display(),
                   .userScript = "colors.MainBackground = '#102030'\n"
                                 "tv.config.set('colors', colors)\n"});
    ASSERT_TRUE(s.WaitForText("NORMAL"));
    std::string row = s.Row(1, true);
    EXPECT_NE(row.find("48;2;16;32;48"), std::string::npos) << row;
    EXPECT_EQ(s.Row(23), "");
    EXPECT_EQ(s.Quit(), 0);
  }
  {
    TmuxSession s({.display = x.Display(), .userScript = "local x = 1\nerror('broken here')\n"});
    ASSERT_TRUE(s.WaitForText("Lua error "));
    std::string row = s.Row(23);
    EXPECT_NE(row.find("tovra.lua:2"), std::string::npos) << row;
    EXPECT_NE(row.find("broken here"), std::string::npos) << row;
    EXPECT_EQ(s.Quit(), 0);
  }
}

TEST(EndToEnd, StartUpScriptsCannotHangTheEditor) {
  XServer x;
  ASSERT_TRUE(x.Running());
  {
    // The real time budget: the script is stopped, the editor starts and works.
    TmuxSession s({.display = x.Display(), .userScript = "local n = 0\nwhile true do n = n + 1 end\n"});
    ASSERT_TRUE(s.WaitForText("tovra.lua:2: script ran too", 15s)) << s.Row(23);
    EXPECT_NE(s.Row(22).find("NORMAL"), std::string::npos) << s.Row(22);
    EXPECT_EQ(s.Quit(), 0);
  }
  {
    // A FIFO as the user's script: no writer will come, and none is waited for.
    TmuxSession s({.width = 200, .display = x.Display(), .prepareHome = [](const fs::path& home) {
                     fs::create_directories(home / ".config/tovra");
                     mkfifo((home / ".config/tovra/tovra.lua").c_str(), 0600);
                   }});
    ASSERT_TRUE(s.WaitForText("Lua error cannot open ")) << s.Row(23);
    EXPECT_NE(s.Row(23).find("tovra.lua: Not a regular file"), std::string::npos) << s.Row(23);
    EXPECT_EQ(s.Quit(), 0);
  }
}
