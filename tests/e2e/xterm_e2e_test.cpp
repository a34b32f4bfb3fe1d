// The real binary and the real terminal layer in xterm, keys pressed through
// the X server: what a terminal answers and sends, which tmux cannot show
// (it answers few queries and builds key sequences itself).
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/keyname.hpp"
#include "e2e/xterm_session.hpp"

using namespace tovra::testing;
using namespace std::chrono_literals;

namespace {

// The indented block that follows "<!-- name" in the README, its lines
// without the indent.
std::string readmeBlock(const std::string& name) {
  std::istringstream readme(readFile(fs::path(TOVRA_SOURCE_DIR) / "README.md"));
  std::string block;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (!inside) {
      inside = line.rfind("<!-- " + name, 0) == 0;
      continue;
    }
    if (line.rfind("    ", 0) != 0) break;
    block += line.substr(4) + "\n";
  }
  return block;
}

// The settings the README recommends for running the editor inside tmux in
// xterm, exactly as it gives them.
const std::string readmeTmuxConf = readmeBlock("tmux.conf");
// The resource file's lines ending in a backslash continue on the next; as
// one line, the resource is what xterm -xrm takes.
std::vector<std::string> readmeXtermResources() {
  std::string resource = readmeBlock("Xresources");
  for (std::size_t at; (at = resource.find("\\\n")) != std::string::npos;) resource.erase(at, 2);
  while (!resource.empty() && resource.back() == '\n') resource.pop_back();
  return {resource};
}


// The tmux server outlives the xterm that started it; it ends with the test.
struct TmuxServerEnd {
  std::string socket;
  ~TmuxServerEnd() { RunCapture("tmux -L " + socket + " kill-server 2>/dev/null"); }
};

// Starts the xterm, or skips the test saying why it cannot run here.
#define START_XTERM(session)                                                    \
  if (!(session).Started())                                                     \
  GTEST_SKIP() << "xterm cannot start here (is it installed, does Xvfb run?); " \
                  "the real-terminal tests need it"

// The keys whose names the default key map relies on and that terminals
// send in more than one way, with the names they must arrive as.
struct KeyCase {
  std::string xdotool;
  std::string name;
  std::string binding;  // the key map's name for it, in any form
};
const std::vector<KeyCase> modifiedKeys = {
    {"ctrl+2", "Ctrl+Rune[2]", "ctrl+2"},
    {"ctrl+8", "Ctrl+Rune[8]", "ctrl+8"},
    {"ctrl+shift+s", "Shift+Ctrl+S", "ctrl+shift+s"},
    {"ctrl+Tab", "Ctrl+Tab", "ctrl+tab"},
    {"shift+Tab", "Backtab", "shift+tab"},
};

// The README still gives both blocks.
void expectReadmeSettings() {
  ASSERT_NE(readmeTmuxConf.find("extended-keys"), std::string::npos) << "the README's tmux.conf block is gone";
  ASSERT_NE(readmeXtermResources()[0].find("translations"), std::string::npos)
      << "the README's Xresources block is gone";
}

void expectKeyNames(XtermSession& xterm) {
  ASSERT_TRUE(xterm.WaitForFileStart("keys", "ready\n", 10s)) << "the probe did not take the terminal";
  std::string keys;
  for (const auto& k : modifiedKeys) keys += k.xdotool + " ";
  xterm.Keys(keys + "ctrl+space a ctrl+q");
  ASSERT_TRUE(xterm.WaitForFile("done", 10s)) << xterm.File("keys");
  std::vector<std::string> lines;
  std::istringstream in(xterm.File("keys"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> want = {"ready"};
  for (const auto& k : modifiedKeys) want.push_back(k.name);
  want.insert(want.end(), {"Ctrl+Key[0, ]", "Rune[a]", "Ctrl+Q"});
  EXPECT_EQ(lines, want);
  for (const auto& k : modifiedKeys)
    EXPECT_EQ(tovra::core::StandardizeBinding(k.name), tovra::core::StandardizeBinding(k.binding)) << k.name;
}

}  // namespace

// A probe in the same xterm before and after the editor asks the terminal
// for every mode the editor changes: they must be the same after a quit and
// after the signals that end it.
TEST(XtermEndToEnd, ModesAreGivenBackExactly) {
  XServer x;
  ASSERT_TRUE(x.Running());
  struct Case {
    const char* name;
    int signal;  // 0: quit with ctrl+q, Enter
  } cases[] = {{"quit", 0}, {"SIGTERM", SIGTERM}, {"SIGUSR1", SIGUSR1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XtermSession xterm(x, {.script = shellQuote(TOVRA_TERM_PROBE) + " modes before\n" + shellQuote(TOVRA_BINARY) +
                                     " >stdout 2>stderr & put pid $!; wait $!; put status $?\n" +
                                     shellQuote(TOVRA_TERM_PROBE) + " modes after",
                           .resources = {}});
    START_XTERM(xterm);
    ASSERT_TRUE(xterm.WaitForFile("before"));
    ASSERT_TRUE(xterm.WaitForRawMode(true)) << "the editor did not take the terminal";
    // Let the answers to its queries come in, so the give-back is built on them.
    std::this_thread::sleep_for(300ms);
    if (c.signal == 0) {
      xterm.Keys("ctrl+q Return");
    } else {
      ASSERT_TRUE(xterm.WaitForFile("pid"));
      kill(std::stoi(xterm.File("pid")), c.signal);
    }
    ASSERT_TRUE(xterm.WaitForFile("done", 10s));
    const std::string before = xterm.File("before");
    // xterm answers for every mode; its cursor shows and lines wrap.
    EXPECT_NE(before.find("7=1\n"), std::string::npos) << before;
    EXPECT_NE(before.find("25=1\n"), std::string::npos) << before;
    EXPECT_EQ(before.find("none"), std::string::npos) << before;
    EXPECT_EQ(xterm.File("after"), before);
    if (c.signal == 0) {
      EXPECT_EQ(xterm.File("status"), "0\n");
    } else {
      EXPECT_NE(xterm.File("status"), "0\n");
    }
  }
}

// In plain xterm the editor asks for modifyOtherKeys, and the keys the key
// map binds arrive with their names.
TEST(XtermEndToEnd, ModifiedKeysArriveWithTheirNames) {
  XServer x;
  ASSERT_TRUE(x.Running());
  XtermSession xterm(x, {.script = shellQuote(TOVRA_TERM_PROBE) + " keys keys", .resources = {}});
  START_XTERM(xterm);
  ASSERT_NO_FATAL_FAILURE(expectKeyNames(xterm));
}

// The same keys inside tmux in xterm, with exactly the README's settings.
TEST(XtermEndToEnd, ModifiedKeysPassThroughTmuxWithTheReadmeSettings) {
  XServer x;
  ASSERT_TRUE(x.Running());
  ASSERT_NO_FATAL_FAILURE(expectReadmeSettings());
  const std::string socket = "tovra-xterm-" + std::to_string(getpid());
  TmuxServerEnd serverEnd{socket};
  XtermSession xterm(x, {.script = "printf '%s' " + shellQuote(readmeTmuxConf) + " >tmux.conf\n" + "tmux -L " + socket +
                                   " -f tmux.conf new-session " + shellQuote(shellQuote(TOVRA_TERM_PROBE) + " keys keys"),
                         .resources = readmeXtermResources()});
  START_XTERM(xterm);
  ASSERT_NO_FATAL_FAILURE(expectKeyNames(xterm));
}

// The editor itself takes the keys as the key map means them: ctrl+2 goes
// to workspace 2, ctrl+shift+s asks for a name to save under (in a plain
// keyboard mode it would be ctrl+s, which saves to the buffer's own path).
TEST(XtermEndToEnd, EditorTakesTheModifiedKeys) {
  XServer x;
  ASSERT_TRUE(x.Running());
  ASSERT_NO_FATAL_FAILURE(expectReadmeSettings());
  // Run by tmux's own shell too, where `put` is not defined.
  const std::string editor = shellQuote(TOVRA_BINARY) + " >stdout 2>stderr; echo $? >status.tmp && mv status.tmp status";
  for (bool inTmux : {false, true}) {
    SCOPED_TRACE(inTmux ? "inside tmux" : "plain xterm");
    const std::string socket = "tovra-xterm-" + std::to_string(getpid()) + "-editor";
    TmuxServerEnd serverEnd{socket};
    XtermOptions options{.script = editor, .resources = {}};
    if (inTmux) {
      options.script = "printf '%s' " + shellQuote(readmeTmuxConf) + " >tmux.conf\n" + "tmux -L " + socket +
                       " -f tmux.conf new-session " + shellQuote(editor);
      options.resources = readmeXtermResources();
    }
    XtermSession xterm(x, options);
    START_XTERM(xterm);
    if (inTmux) {
      ASSERT_TRUE(WaitUntil(
          [&] {
            return RunCapture("tmux -L " + socket + " capture-pane -p 2>/dev/null").find("NORMAL") !=
                   std::string::npos;
          },
          10s))
          << "no editor in tmux";
    } else {
      ASSERT_TRUE(xterm.WaitForRawMode(true)) << "the editor did not take the terminal: " << xterm.File("stdout");
    }
    // Its keyboard mode is settled once the terminal's answers are in, which
    // nothing outside shows; xterm answers at once.
    std::this_thread::sleep_for(1s);
    xterm.Keys("ctrl+2 Return w x F12 ctrl+shift+s");
    xterm.Type("out.txt");
    xterm.Keys("Return");
    EXPECT_TRUE(WaitUntil([&] { return xterm.File("out.txt") == "x"; }, 10s)) << xterm.File("out.txt");
    xterm.Keys("ctrl+q Return");
    ASSERT_TRUE(xterm.WaitForFile("status", 10s));
    EXPECT_EQ(xterm.File("status"), "0\n");
    const std::string dump = xterm.File("stdout");
    EXPECT_NE(dump.find("1: Workspace"), std::string::npos) << dump.substr(0, 300);
  }
}
