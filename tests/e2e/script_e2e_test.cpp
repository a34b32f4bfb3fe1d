// Start-up scripts that would hang the editor or reach its terminal, as the
// user's ~/.config/tovra/tovra.lua of the real binary. Each case ends within
// the scripts' time limit and its grace, with the terminal given back as it
// was: either the editor starts with the script's error on the message line
// and quits normally, or a watchdog ends it with status 1 and the script's
// place on standard error. Each case is a test of its own, so that ctest
// runs the slow ones side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "e2e/tmux_session.hpp"
#include "support/xserver.hpp"

namespace tovra::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The scripts' time limit and the watchdog's grace after it, in the binary.
constexpr auto runTimeLimit = 5s;
constexpr auto grace = 1s;
// What a loaded machine may add to the watchdog's end.
constexpr auto slack = 3s;

struct ScriptCase {
  const char* name;
  std::string script;
  // When the editor starts: the message line holds this text, at once.
  std::string message = "";
  // Otherwise the watchdog ends it: standard error holds exactly this
  // after "[tovra-error] " and the script's path.
  std::string watchdogSays = "";
};

const std::string notStopped = ":1: script ran too long (more than 5 s) and could not be stopped\n";

const ScriptCase cases[] = {
    {.name = "SethookThatRemovesTheHook",
     .script = "debug.sethook() while true do end\n",
     .message = "tovra.lua:1: debug.sethook refused: a script cannot change the hook that keeps its time"},
    {.name = "BacktrackingFindInOneCCall",
     .script = "local s=(\"a\"):rep(40) local p=(\"a?\"):rep(40)..(\"a\"):rep(40) print(s:find(p))\n",
     .watchdogSays = notStopped},
    {.name = "XpcallHandlerThatRunsWithHooksOff",
     .script = "while true do xpcall(function() while true do end end, function() while true do end end) end\n",
     .watchdogSays = notStopped},
    {.name = "ReadingTheTerminal",
     .script = "io.read(\"*l\")\n",
     .message = "tovra.lua:1: io.read refused: a script cannot read standard input or a terminal"},
    {.name = "PrintOfAnEscapeSequence",
     .script = "print(\"\\27[?1049lgone\")\n",
     .message = "[?1049lgone"},
    {.name = "OsExit",
     .script = "os.exit(3)\n",
     .message = "tovra.lua:1: os.exit refused: a script cannot end the editor"},
    {.name = "FinalizerAtExit",
     .script = "local p=newproxy(true) getmetatable(p).__gc=function() while true do end end _G.keep=p\n"},
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class StartUpScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(StartUpScript, EndsInTimeWithTheTerminalGivenBack) {
  const ScriptCase& c = GetParam();
  XServer x;
  ASSERT_TRUE(x.Running());
  const auto started = Clock::now();
  // Wide enough for the message with the temporary home's path.
  TmuxSession s({.width = 200,
                 .display = x.Display(),
                 .userScript = c.script,
                 .beforeStart = "stty -g >../stty-before",
                 .afterExit = "stty -g >../stty-after; tmux display-message -p '#{alternate_on}' >../screen-after"});
  const fs::path dir = s.Work().parent_path();
  if (c.watchdogSays.empty()) {
    // Refused or stopped at once, far inside the time limit.
    ASSERT_TRUE(s.WaitForText("NORMAL", 4s)) << s.Row(23);
    if (!c.message.empty()) {
      EXPECT_TRUE(s.WaitForText(c.message, 1s)) << s.Row(23);
    }
    // Nothing the script wrote reached the terminal: the editor's screen is up.
    EXPECT_EQ(s.tmux("display-message -p -t main '#{alternate_on}'"), "1\n");
    EXPECT_EQ(s.Quit(), 0);
    EXPECT_LT(Clock::now() - started, runTimeLimit) << "the quit was held";
    EXPECT_EQ(s.Stderr(), "");
  } else {
    EXPECT_EQ(s.WaitForExit(runTimeLimit + grace + slack), 1);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, runTimeLimit);
    EXPECT_LT(took, runTimeLimit + grace + slack);
    EXPECT_EQ(s.Stderr(), "[tovra-error] " + (s.Home() / ".config/tovra/tovra.lua").string() + c.watchdogSays);
  }
  EXPECT_EQ(readFile(dir / "stty-after"), readFile(dir / "stty-before"));
  EXPECT_FALSE(readFile(dir / "stty-before").empty());
  EXPECT_EQ(readFile(dir / "screen-after"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpScript, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovra::testing
