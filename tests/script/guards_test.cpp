// What a script cannot do to the editor around it: read or write the
// terminal, end the process, take away its time hook, outlast its time in a
// place no hook reaches, or run a finalizer when the editor ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <lua.hpp>
#include <string>

#include "editor/model.hpp"
#include "script/extension.hpp"
#include "script/script_host.hpp"
#include "view/draw.hpp"

namespace {

using namespace std::chrono_literals;
using tovra::testing::ScriptHost;
namespace fs = std::filesystem;

// A pseudo-terminal's other end, as a script could open it by name.
class Pty {
 public:
  Pty() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) name_ = ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  const std::string& Name() const { return name_; }

 private:
  int master_;
  std::string name_;
};

constexpr const char* readRefused = " refused: a script cannot read standard input or a terminal";
constexpr const char* writeRefused =
    " refused: a script cannot write to standard output or a terminal; print shows text on the message line";

TEST_F(ScriptHost, ReadsOfStandardInputAndTerminalsAndWritesToThemAreRefused) {
  Pty pty;
  ASSERT_FALSE(pty.Name().empty());
  const std::string tty = "'" + pty.Name() + "'";
  struct Case {
    std::string script;
    std::string error;  // after "<string>:1: "
  } cases[] = {
      {"io.read('*l')", std::string("io.read") + readRefused},
      {"io.lines()", std::string("io.lines") + readRefused},
      {"for l in io.lines() do end", std::string("io.lines") + readRefused},
      {"io.stdin:read()", std::string("file:read") + readRefused},
      {"io.input():read()", std::string("file:read") + readRefused},
      {"io.stdin:lines()", std::string("file:lines") + readRefused},
      {"dofile()", std::string("dofile") + readRefused},
      {"loadfile()", std::string("loadfile") + readRefused},
      {"debug.debug()", std::string("debug.debug") + readRefused},
      // A terminal however it is reached: by name, as the default input.
      {"io.open(" + tty + "):read()", std::string("file:read") + readRefused},
      {"io.lines(" + tty + ")", std::string("io.lines") + readRefused},
      {"io.input(" + tty + ") io.read()", std::string("io.read") + readRefused},
      {"io.write('x')", std::string("io.write") + writeRefused},
      {"io.stdout:write('\\27[?1049l')", std::string("file:write") + writeRefused},
      {"io.output(" + tty + ") io.write('x')", std::string("io.write") + writeRefused},
      {"os.exit(3)", "os.exit refused: a script cannot end the editor"},
      {"debug.sethook()", "debug.sethook refused: a script cannot change the hook that keeps its time"},
      {"debug.sethook(coroutine.create(function() end), print, 'l')",
       "debug.sethook refused: a script cannot change the hook that keeps its time"},
  };
  writeUserScript("");
  start();
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.script + " io.input(io.stdin) io.output(io.stdout)"), "<string>:1: " + c.error) << c.script;
    EXPECT_EQ(run("io.input(io.stdin) io.output(io.stdout)"), "");
  }
}

TEST_F(ScriptHost, FilesAreReadAndWrittenAsBeforeWithTheLibrarysOwnErrors) {
  writeFile(home + "/in.txt", "one\ntwo\n");
  writeUserScript("");
  start();
  const std::string in = "'" + home + "/in.txt'";
  const std::string out = "'" + home + "/out.txt'";
  EXPECT_EQ(run("local f = io.open(" + in + ") assert(f:read('*l') == 'one') f:close()"), "");
  EXPECT_EQ(run("local t = {} for l in io.lines(" + in + ") do t[#t + 1] = l end assert(#t == 2 and t[2] == 'two')"),
            "");
  EXPECT_EQ(run("io.input(" + in + ") assert(io.read('*a') == 'one\\ntwo\\n') for l in io.lines() do end"), "");
  EXPECT_EQ(run("io.output(" + out + ") io.write('a', 1) io.close() io.output(io.stdout)"), "");
  EXPECT_EQ(tovra::testing::TempDir::Get(home + "/out.txt"), "a1");
  EXPECT_EQ(run("local f = io.open(" + out + ", 'w') f:write('b') f:close()"), "");
  EXPECT_EQ(tovra::testing::TempDir::Get(home + "/out.txt"), "b");
  EXPECT_EQ(run("assert(loadfile(" + in + ") == nil) assert(pcall(dofile, " + in + ") == false)"), "");
  // The library's own errors still name the function and the script line.
  EXPECT_EQ(run("io.input(" + in + ") io.read('*x')"), "<string>:1: bad argument #1 to 'read' (invalid format)");
  EXPECT_EQ(run("io.open(" + in + "):read('*x')"), "<string>:1: bad argument #1 to 'read' (invalid format)");
  EXPECT_EQ(run("local f = io.open(" + in + ") f:close() f:read()"), "<string>:1: attempt to use a closed file");
  EXPECT_EQ(run("io.lines('/nonexistent')"),
            "<string>:1: bad argument #1 to 'lines' (/nonexistent: No such file or directory)");
}

TEST_F(ScriptHost, PrintShowsOnTheMessageLine) {
  writeUserScript("print('loaded', 1, nil)\nprint('two\\nlines')\nprint()\nprint('\\27[?1049l')\n");
  start();
  EXPECT_EQ(message(), "tovra.info:loaded 1 nil | two | lines |  | \x1b[?1049l");
  EXPECT_EQ(model->Mode, tovra::editor::ModeNormal);
  // The escape is drawn as a visible character, never sent as itself.
  tovra::view::Draw(model.get());
  EXPECT_EQ(screen.RowTextTrimmed(23), "loaded 1 nil | two | lines |  | \u241b[?1049l");

  // Printing without end keeps a bounded text, and a later error replaces it.
  EXPECT_EQ(run("for i = 1, 1000 do print(('x'):rep(100)) end"), "");
  EXPECT_EQ(message().size(), std::string("tovra.info:").size() + 4096);
  EXPECT_EQ(run("print(setmetatable({}, {__tostring = function() return 'shown' end}))"), "");
  writeUserScript("print('before')\nerror('after')\n");
  start();
  EXPECT_TRUE(message().starts_with("tovra.error:Lua error " + scriptPath() + ":2: after")) << message();
}

TEST_F(ScriptHost, TheTimeHookStaysInPlace) {
  writeUserScript("pcall(debug.sethook)\nwhile true do end\n");
  model = tovra::editor::NewModel(&screen);
  host = tovra::script::NewExtensionManager(*model, 100ms);
  EXPECT_TRUE(message().starts_with("tovra.error:Lua error " + scriptPath() +
                                    ":2: script ran too long (more than 100 ms) and was stopped"))
      << message();
}

// What no hook reaches ends the process past the budget and the grace, with
// the script's place on standard error: one long C call (reported at the
// line that made it, after enough instructions that the count hook has
// noted other lines), an error handler and a finalizer, which run with hooks
// off.
TEST_F(ScriptHost, WhatNoHookReachesEndsTheProcessWithThePlace) {
  struct Case {
    const char* script;
    int line;
  } cases[] = {
      {"local s = ('a'):rep(40)\nfor i = 1, 5000 do end\nlocal p = ('a?'):rep(40) .. ('a'):rep(40)\n"
       "pcall(string.find, s, p)\n",
       4},
      {"while true do xpcall(function() while true do end end, function() while true do end end) end\n", 1},
      {"local p = newproxy(true)\ngetmetatable(p).__gc = function() while true do end end\np = nil\n"
       "collectgarbage()\n",
       4},
  };
  for (const Case& c : cases) {
    writeUserScript(c.script);
    const std::string place = scriptPath() + ":" + std::to_string(c.line);
    EXPECT_EXIT(
        {
          model = tovra::editor::NewModel(&screen);
          host = tovra::script::NewExtensionManager(*model, 100ms);
        },
        ::testing::ExitedWithCode(1),
        "^\\[tovra-error\\] " + place + ": script ran too long \\(more than 100 ms\\) and could not be stopped\n$")
        << c.script;
  }
}

TEST_F(ScriptHost, FinalizersDoNotRunWhenTheStateIsLeftOpen) {
  const std::string mark = home + "/finalized";
  writeUserScript("keep = newproxy(true)\ngetmetatable(keep).__gc = function() io.open('" + mark +
                  "', 'w'):close() end\n");
  start();
  host->LeaveOpen();
  EXPECT_EQ(host->L, nullptr);
  ASSERT_TRUE(host->LoadString("s", "").has_value());
  host.reset();
  EXPECT_FALSE(fs::exists(mark));
  // Closing does run them.
  start();
  host->Close();
  EXPECT_TRUE(fs::exists(mark));
}

}  // namespace
