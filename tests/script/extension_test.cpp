// The script host run for real (see script/script_host.hpp): the scripts' effects
// on the configuration, the message line and the host.
#include "script/extension.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <lua.hpp>

#include "editor/config.hpp"
#include "editor/model.hpp"
#include "platform/term/memory.hpp"
#include "script/script_host.hpp"
#include "view/draw.hpp"

namespace {

using namespace tovra::editor;
using namespace tovra::script;
using tovra::Error;
using tovra::MaybeError;
namespace fs = std::filesystem;

using tovra::testing::ScriptHost;

// Flattens the colours, in the order ForEachField visits them, into a vector that one EXPECT_EQ
// can compare and print. The names are dropped, so a mismatch shows up by position only.
std::vector<std::string> colorValues(const Colors& c) {
  std::vector<std::string> values;
  tovra::core::ForEachField(c, [&](std::string_view, const std::string& v) { values.push_back(v); });
  return values;
}

// Value-initialised, so it holds the struct's own defaults: GutterWidth 4, TabSpaces false and
// TabWidthSpaces 4, the values SetProperties below expects on rows that change nothing.
const Properties defaultProperties{};

// Compares field by field. A field added to Properties has to be added here too, or the tests that
// expect untouched defaults will not notice a change to it.
bool sameProperties(const Properties& a, const Properties& b) {
  return a.GutterWidth == b.GutterWidth && a.TabSpaces == b.TabSpaces && a.TabWidthSpaces == b.TabWidthSpaces;
}

}  // namespace

// Builds model and host by hand instead of through start(), so that the mode can be changed
// between the two steps.
TEST_F(ScriptHost, WithoutUserScriptTheLoadErrorNamesThePath) {
  model = NewModel(&screen);
  model->Mode = ModeWrite;  // a failure report sets normal mode
  host = NewExtensionManager(*model);
  EXPECT_EQ(message(), "tovra.error:Lua error cannot open " + scriptPath() + ": No such file or directory");
  EXPECT_EQ(model->Mode, ModeNormal);
  // The embedded init.lua ran before the user's script was tried; a script that fails to load is
  // not listed.
  EXPECT_EQ(host->LoadedFiles, std::vector<std::string>{"init.lua"});
  EXPECT_EQ(host->currentDiskDir, "");
  EXPECT_EQ(host->currentEmbedDir, "");
}

// Start-up without a user's script reports the unreadable script first and
// makes the host later: the same message, mode, files and configuration as
// the one-step start. A script that can be read is left to the one-step start.
TEST_F(ScriptHost, TheTwoStepStartWithoutUserScriptEndsLikeTheOneStep) {
  struct Case {
    const char* what;
    // Puts something, or nothing, at the given script path. It returns void because ASSERT_EQ
    // needs that; a failed assertion leaves only the lambda, not the test.
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"missing", [](const std::string&) {}},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(scriptDir());
    fs::create_directories(scriptDir());
    c.make(scriptPath());
    // The one-step start supplies the expected message for this case, so its wording is not
    // repeated here. The text is copied before the model is replaced.
    start();
    const std::string oneStep = message();
    model = NewModel(&screen);
    // Starting from write mode makes the check for ModeNormal below prove that the report itself
    // changed the mode.
    model->Mode = ModeWrite;
    // True means that the script cannot be read and that the message is already in the model,
    // before the second step makes a host.
    ASSERT_TRUE(ReportUnreadableUserScript(*model, scriptPath())) << c.what;
    EXPECT_EQ(message(), oneStep) << c.what;
    EXPECT_EQ(model->Mode, ModeNormal) << c.what;
    host = NewExtensionManagerWithoutUserScript(*model);
    // Compared again because making the host runs init.lua, which must neither clear nor replace
    // the message reported earlier.
    EXPECT_EQ(message(), oneStep) << c.what;
    EXPECT_EQ(host->LoadedFiles, std::vector<std::string>{"init.lua"}) << c.what;
    EXPECT_EQ(colorValues(model->Config.Colors), colorValues(Colors{})) << c.what;
    EXPECT_TRUE(sameProperties(model->Config.Properties, defaultProperties)) << c.what;
  }
  fs::remove_all(scriptDir());
  writeUserScript("-- nothing to change\n");
  model = NewModel(&screen);
  // With a readable script the call returns false and leaves the model without a message, so the
  // caller can go on to the one-step start.
  EXPECT_FALSE(ReportUnreadableUserScript(*model, scriptPath()));
  EXPECT_EQ(message(), "");
}

TEST_F(ScriptHost, ScriptWithoutErrorLeavesNoMessageAndTheDefaults) {
  writeUserScript("-- nothing to change\n");
  start();
  EXPECT_EQ(message(), "");
  // Embedded scripts are listed by their bare name, the user's script by its full path, in the
  // order they finished.
  EXPECT_EQ(host->LoadedFiles, (std::vector<std::string>{"init.lua", scriptPath()}));
  EXPECT_EQ(colorValues(model->Config.Colors), colorValues(Colors{}));
  EXPECT_TRUE(sameProperties(model->Config.Properties, defaultProperties));
}

TEST_F(ScriptHost, EmbeddedScriptDefinesEveryDefaultColourAsAGlobal) {
  writeUserScript("");
  start();
  Colors defaults;
  int count = 0;
  tovra::core::ForEachField(defaults, [&](std::string_view name, const std::string& value) {
    // run() returns the error text, or an empty string on success. The value is pasted between
    // single quotes, so this check holds only for defaults without quotes or backslashes.
    EXPECT_EQ(run("assert(colors['" + std::string(name) + "'] == '" + value + "')"), "") << name;
    count++;
  });
  // The loop proves that each C++ colour exists in Lua with the same value; the two counts then
  // rule out extra Lua entries. A new colour means changing 24 in both places.
  EXPECT_EQ(count, 24);
  EXPECT_EQ(run("local n = 0 for _ in pairs(colors) do n = n + 1 end assert(n == 24)"), "");
}

TEST_F(ScriptHost, TvHoldsExactlyItsFunctions) {
  writeUserScript("");
  start();
  // The keys are sorted because pairs() has no fixed order, and passed as assert's message so that
  // a failure shows the real list. select('#', ...) counts results: 0 means that the function
  // returns nothing at all, not even nil.
  EXPECT_EQ(run(R"(
    local function keys(t) local k = {} for name in pairs(t) do k[#k + 1] = name end table.sort(k) return table.concat(k, ',') end
    assert(keys(tv) == 'config,syntax', keys(tv))
    assert(keys(tv.config) == 'reload,set', keys(tv.config))
    assert(keys(tv.syntax) == 'registerLang', keys(tv.syntax))
    assert(select('#', tv.config.reload()) == 0)
    assert(select('#', tv.config.set('gutter_width', 3)) == 0)
    assert(print and require and pcall and string and table and math and io and os and debug and coroutine)
  )"),
            "");
}

TEST_F(ScriptHost, FailingScriptIsReportedWithPathLineAndTraceback) {
  writeUserScript("tv.config.set('gutter_width', 7)\ntv.config.set('nope', 1)\ntv.config.set('gutter_width', 9)\n");
  start();
  std::string expected = "tovra.error:Lua error " + scriptPath() + ":2: unknown config key: nope\nstack traceback:\n";
  // Only the beginning is compared, since the rest is Lua's own traceback; one stable phrase of
  // that is looked for separately.
  EXPECT_EQ(message().substr(0, expected.size()), expected) << message();
  EXPECT_NE(message().find("in main chunk"), std::string::npos) << message();
  // What ran before the failing line stays done; nothing after it runs.
  EXPECT_EQ(model->Config.Properties.GutterWidth, 7);
  EXPECT_EQ(host->LoadedFiles, std::vector<std::string>{"init.lua"});
  EXPECT_EQ(host->currentDiskDir, "");

  // The message line shows the text up to its first line break.
  tovra::view::Draw(model.get());
  // The drawn row starts at "Lua error": the "tovra.error:" in front of the stored message is not
  // shown, nor is the traceback after the line break.
  EXPECT_EQ(screen.RowTextTrimmed(23), "Lua error " + scriptPath() + ":2: unknown config key: nope");
}

TEST_F(ScriptHost, ErrorValuesThatAreNotStringsAreShownAsTostringDoes) {
  writeUserScript("");
  start();
  EXPECT_EQ(run("error(setmetatable({}, {__tostring = function() return 'custom' end}))"), "custom");
  // A plain table's text contains its address, which differs from run to run, so only the prefix
  // can be checked.
  EXPECT_TRUE(run("error({})").starts_with("table: ")) << run("error({})");
  EXPECT_EQ(run("error()"), "nil");
  EXPECT_EQ(run("x = = 1"), "<string>:1: unexpected symbol near '='");
  // The addition after the call keeps this from being a tail call, so every level uses stack until
  // Lua reports an overflow.
  EXPECT_TRUE(run("local function f() return 1 + f() end f()").starts_with("<string>:1: stack overflow"));
  EXPECT_EQ(run("tv.config.set(string.rep('k', 1e5), 1)"),
            "<string>:1: unknown config key: " + std::string(100000, 'k'));
  // A script that replaces debug.traceback does not change the report.
  EXPECT_EQ(run("debug.traceback = nil error('boom')"), "<string>:1: boom");
}

TEST_F(ScriptHost, ChangingTheGlobalColorsChangesOnlyThatColour) {
  // Passes the whole global table back, so the other colours arrive with their default values and
  // only MainBackground differs.
  writeUserScript("colors.MainBackground = '#000000'\ntv.config.set('colors', colors)\n");
  start();
  EXPECT_EQ(message(), "");
  Colors expected;
  expected.MainBackground = "#000000";
  EXPECT_EQ(colorValues(model->Config.Colors), colorValues(expected));
  // ReloadConfig ran: the screen's default style carries the new background.
  EXPECT_EQ(screen.GetStyle().Bg(), tovra::platform::term::Color::Hex(0x000000));
}

TEST_F(ScriptHost, SetWithTables) {
  writeUserScript("");
  start();
  struct Case {
    // A table replaces the whole set: colours it lacks, or holds with a wrong type, go back to
    // their defaults. Field names must match exactly, and values offered by an __index metamethod
    // are not used. The last row shows that a string of a million characters is stored uncut and
    // unchecked.
    std::string script, mainBackground, mainForeground;
  } cases[] = {
      {"tv.config.set('colors', {MainForeground = 'red'})", "#0E142E", "red"},
      {"tv.config.set('colors', {})", "#0E142E", "#dddddd"},
      {"tv.config.set('colors', {MainBackground = 5})", "#0E142E", "#dddddd"},
      {"tv.config.set('colors', {mainBackground = '#000000', main_background = '#000000'})", "#0E142E", "#dddddd"},
      {"tv.config.set('colors', setmetatable({}, {__index = function() return '#123456' end}))", "#0E142E", "#dddddd"},
      {"tv.config.set('colors', {MainBackground = string.rep('x', 1e6)})", std::string(1000000, 'x'), "#dddddd"},
  };
  for (const Case& c : cases) {
    // A value no script sets, so that a reset is visible: with an empty table, "changed" has to
    // turn into the default "#dddddd".
    model->Config.Colors.MainForeground = "changed";
    EXPECT_EQ(run(c.script), "") << c.script;
    EXPECT_EQ(model->Config.Colors.MainBackground, c.mainBackground) << c.script;
    EXPECT_EQ(model->Config.Colors.MainForeground, c.mainForeground) << c.script;
    EXPECT_EQ(model->Config.Colors.TabForegroundActive, "#dddddd") << c.script;
  }
}

TEST_F(ScriptHost, SetProperties) {
  writeUserScript("");
  start();
  // Each script runs on the defaults; absurd numbers are held to [0, 1000],
  // and NaN, which has no integer value, is refused or ignored.
  struct Case {
    // The expected error leaves out the "<string>:1: " that the check below adds. Inside a
    // 'properties' table a value of the wrong type is skipped silently, while the same value given
    // to a single key is an error: TabSpaces = 1 is ignored, but setting 'tab_spaces' to 1 is
    // refused.
    std::string script, error;
    // Fractions are cut off, not rounded, and the result is held to the range: 6.9 gives 6, 8.99
    // gives 8, and -2.5 gives 0.
    int64_t gutterWidth;
    bool tabSpaces;
    int64_t tabWidthSpaces;
  } cases[] = {
      {"tv.config.set('properties', {GutterWidth = 6.9})", "", 6, false, 4},
      {"tv.config.set('properties', {GutterWidth = -6.9, TabSpaces = true, TabWidthSpaces = 2})", "", 0, true, 2},
      {"tv.config.set('properties', {TabSpaces = 1, TabWidthSpaces = '8', gutter_width = 2})", "", 4, false, 4},
      {"tv.config.set('properties', {GutterWidth = 1e15, TabWidthSpaces = -1e15})", "", 1000, false, 0},
      {"tv.config.set('properties', {GutterWidth = 0/0, TabWidthSpaces = math.huge})", "", 4, false, 1000},
      {"tv.config.set('gutter_width', 2)", "", 2, false, 4},
      {"tv.config.set('GUTTER_WIDTH', -2.5)", "", 0, false, 4},
      {"tv.config.set('__tab__spaces', true)", "", 4, true, 4},
      {"tv.config.set('tab_width_spaces', 8.99)", "", 4, false, 8},
      {"tv.config.set('tab_width_spaces', 1e15)", "", 4, false, 1000},
      {"tv.config.set('gutter_width', -math.huge)", "", 0, false, 4},
      {"tv.config.set('gutter_width', 0/0)", "unknown config key: gutter_width", 4, false, 4},
      {"tv.config.set('GutterWidth', 2)", "unknown config key: GutterWidth", 4, false, 4},
      {"tv.config.set('tab_spaces', 1)", "unknown config key: tab_spaces", 4, false, 4},
      {"tv.config.set('gutter_width', '2')", "unknown config key: gutter_width", 4, false, 4},
      {"tv.config.set('Colors', {})", "unknown config key: Colors", 4, false, 4},
      {"tv.config.set('Properties', {})", "unknown config key: Properties", 4, false, 4},
      {"tv.config.set('main_background', '#000000')", "unknown config key: main_background", 4, false, 4},
      {"tv.config.set('nope')", "unknown config key: nope", 4, false, 4},
      {"tv.config.set(12, 1)", "unknown config key: 12", 4, false, 4},
      {"tv.config.set('gutter_width')", "bad argument #2 to 'set' (value expected)", 4, false, 4},
      {"tv.config.set('colors', 5)", "bad argument #2 to 'set' (table expected, got number)", 4, false, 4},
      {"tv.config.set('properties')", "bad argument #2 to 'set' (table expected, got no value)", 4, false, 4},
      {"tv.config.set(true, 1)", "bad argument #1 to 'set' (string expected, got boolean)", 4, false, 4},
  };
  for (const Case& c : cases) {
    // Without this reset a row would see its predecessor's values: the second row leaves TabSpaces
    // true and a tab width of 2, while the third expects false and 4.
    model->Config.Properties = Properties{};
    std::string error = run(c.script);
    EXPECT_EQ(error, c.error.empty() ? "" : "<string>:1: " + c.error) << c.script;
    EXPECT_EQ(model->Config.Properties.GutterWidth, c.gutterWidth) << c.script;
    EXPECT_EQ(model->Config.Properties.TabSpaces, c.tabSpaces) << c.script;
    EXPECT_EQ(model->Config.Properties.TabWidthSpaces, c.tabWidthSpaces) << c.script;
  }
}

TEST_F(ScriptHost, RequireFindsModulesBesideTheUserScriptFirst) {
  // The module returns the name it was required by (the ... of its chunk), so the script can check
  // that it gets 'lib.util' with the dot, although the file is lib/util.lua.
  writeFile(scriptDir() + "/lib/util.lua", "return {width = 3, name = ...}");
  // A second module of the same name, reachable through package.path. The width tells which one
  // was loaded: 3 from beside the script, 9 from here.
  writeFile(home + "/elsewhere/lib/util.lua", "return {width = 9}");
  writeUserScript("package.path = '" + home +
                  "/elsewhere/?.lua'\n"
                  "local util = require('lib.util')\n"
                  "assert(util.name == 'lib.util')\n"
                  "tv.config.set('gutter_width', util.width)\n");
  start();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(model->Config.Properties.GutterWidth, 3);
}

TEST_F(ScriptHost, RelativeModuleThatDoesNotCompileIsNotedAndTheSearchGoesOn) {
  writeFile(scriptDir() + "/lib/util.lua", "return {");
  // Both search paths are emptied so that no other loader can find the module and the error text
  // lists what was tried.
  writeUserScript("package.path = ''\npackage.cpath = ''\nrequire('lib.util')\n");
  start();
  std::string text = message();
  EXPECT_TRUE(text.starts_with("tovra.error:Lua error " + scriptPath() + ":3: module 'lib.util' not found:")) << text;
  EXPECT_NE(text.find("\n\tno relative file: " + scriptDir() + "/lib/util.lua\n"), std::string::npos) << text;

  // The same syntax error found along package.path is Lua's own failure.
  writeUserScript("package.path = '" + scriptDir() + "/?.lua'\nrequire('lib.util')\n");
  host.reset();
  start();
  // Lua's own loader raises an error for a file that does not compile, which ends the search; the
  // host's searcher only adds a line to the list and lets the next loader try.
  EXPECT_NE(message().find("error loading module 'lib.util'"), std::string::npos) << message();
}

TEST_F(ScriptHost, SearcherIsTheSecondLoaderAndReportsWhatItTried) {
  writeUserScript("");
  start();
  // Lua's four standard loaders plus the host's. In second place it comes after package.preload
  // but before package.path, which is why modules beside the script win.
  EXPECT_EQ(run("assert(#package.loaders == 5)\n"
                "assert(package.loaders[2] ~= package.loaders[1] and package.loaders[2] ~= package.loaders[3])\n"
                "result = package.loaders[2]('no.such')"),
            "");
  // Outside LoadFile and LoadEmbeddedFile nothing is tried.
  EXPECT_EQ(global("result"), "\n\t");

  // Sets by hand what a running script would have set. With both folders present the disk is tried
  // first, and 'no.such' becomes no/such.lua under each.
  host->currentDiskDir = home;
  host->currentEmbedDir = "lua";
  EXPECT_EQ(run("result = package.loaders[2]('no.such')"), "");
  EXPECT_EQ(global("result"),
            "\n\tno relative file: " + home + "/no/such.lua" + "\n\tno relative embed file: lua/no/such.lua");
  host->currentDiskDir.clear();
  EXPECT_EQ(run("result = package.loaders[2]('x')"), "");
  EXPECT_EQ(global("result"), "\n\tno relative embed file: lua/x.lua");
  // An embedded module is compiled, not run.
  EXPECT_EQ(run("result = type(package.loaders[2]('init'))"), "");
  // The searcher hands back the compiled chunk, as require expects of a loader; running it is left
  // to the caller.
  EXPECT_EQ(global("result"), "function");
  EXPECT_EQ(run("package.loaders[2]()"), "<string>:1: bad argument #1 to '?' (string expected, got no value)");
}

TEST_F(ScriptHost, DirectoriesAreSetOnlyWhileAScriptRuns) {
  writeFile(home + "/scripts/sub/mod.lua", "return 1");
  // Calls the searcher while it is itself being loaded, so 'found' is possible only if the host
  // has set the directory to this script's own folder by then.
  writeFile(home + "/scripts/ok.lua", "seen = package.loaders[2]('sub.mod') and 'found'");
  writeFile(home + "/scripts/bad.lua", "error('stop')");
  writeUserScript("");
  start();
  // A value other than empty, so that the checks can tell restoring the earlier directory from
  // merely clearing it. It has to survive a success, an error in the script and a missing file.
  host->currentDiskDir = "before";
  EXPECT_FALSE(host->LoadFile(home + "/scripts/ok.lua").has_value());
  EXPECT_EQ(global("seen"), "found");
  EXPECT_EQ(host->currentDiskDir, "before");
  MaybeError failed = host->LoadFile(home + "/scripts/bad.lua");
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(failed->Message().starts_with(home + "/scripts/bad.lua:1: stop\nstack traceback:\n"));
  EXPECT_EQ(host->currentDiskDir, "before");
  EXPECT_TRUE(host->LoadFile(home + "/scripts/missing.lua").has_value());
  EXPECT_EQ(host->currentDiskDir, "before");
  // Still ok.lua, since neither the failing nor the missing script was added after it.
  EXPECT_EQ(host->LoadedFiles.back(), home + "/scripts/ok.lua");
}

TEST_F(ScriptHost, EmbeddedFilesAndClose) {
  writeUserScript("");
  start();
  MaybeError missing = host->LoadEmbeddedFile("nosuch.lua");
  ASSERT_TRUE(missing.has_value());
  // Names are relative to the embedded lua folder: "nosuch.lua" is looked up as lua/nosuch.lua.
  // The outer message ends with that of its cause.
  EXPECT_EQ(missing->Message(), "failed to read embedded script nosuch.lua: open lua/nosuch.lua: file does not exist");
  ASSERT_NE(missing->Cause(), nullptr);
  EXPECT_EQ(missing->Cause()->Message(), "open lua/nosuch.lua: file does not exist");
  EXPECT_FALSE(host->LoadEmbeddedFile("init.lua").has_value());
  EXPECT_EQ(host->currentEmbedDir, "");
  EXPECT_FALSE(host->LoadString("snippet", "x = 1").has_value());
  // init.lua appears twice because each successful load is appended, repeated or not. LoadString
  // adds the chunk name it was given.
  EXPECT_EQ(host->LoadedFiles, (std::vector<std::string>{"init.lua", scriptPath(), "init.lua", "snippet"}));

  host->Close();
  EXPECT_EQ(host->L, nullptr);
  // All three loads are made while the list is built, before the first check, and each must return
  // an error instead of using the null state.
  for (MaybeError error :
       {host->LoadFile(scriptPath()), host->LoadEmbeddedFile("init.lua"), host->LoadString("s", "")}) {
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Message(), "lua state is closed");
  }
  // Neither registration may touch the state that is gone, and a second Close must do nothing.
  host->registerAPI();
  host->registerExtensionSearcher();
  host->Close();
  // The four successful loads from before; the refused ones added nothing, and Close keeps the
  // list.
  EXPECT_EQ(host->LoadedFiles.size(), 4u);
}

// The string starts at 2^20 bytes, 1 MiB, and ten doublings would make it 1 GiB, so the allocation
// fails on the way. The host has to report that as an ordinary error.
TEST_F(ScriptHost, RunawayMemoryIsAScriptErrorNotACrash) {
  writeUserScript("");
  start();
  // Doubling a string past the host's memory budget.
  EXPECT_EQ(run("local s = string.rep('x', 2^20) for i = 1, 10 do s = s .. s end"), "not enough memory");
  // The same state must still work after the failed allocation.
  EXPECT_EQ(run("tv.config.set('gutter_width', 5)"), "");
  EXPECT_EQ(model->Config.Properties.GutterWidth, 5);
}

TEST_F(ScriptHost, ScriptThatRunsTooLongIsStoppedAndStartUpGoesOn) {
  using namespace std::chrono_literals;
  // Each escapes a plain check somehow: a pcall that swallows the error, a
  // coroutine, a Lua error handler, a Lua callback inside a C function.
  const char* scripts[] = {
      "tv.config.set('gutter_width', 7)\nwhile true do end\n",
      "while true do pcall(function() while true do end end) end\n",
      "while true do coroutine.resume(coroutine.create(function() while true do end end)) end\n",
      "coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()\n",
      "while true do xpcall(function() while true do end end, function(e) return e end) end\n",
      "string.rep('x', 100):gsub('.', function() while true do end end)\n",
      "local function f() return f() end f()\n",  // a tail call runs forever in constant stack
  };
  for (const char* script : scripts) {
    writeUserScript(script);
    model = NewModel(&screen);
    // A short limit keeps the test quick, as every script here uses its whole budget before it is
    // stopped.
    host = NewExtensionManager(*model, 100ms);
    std::string text = message();
    // The line number is left out of the comparison because the stop can hit any line that happens
    // to be running.
    EXPECT_TRUE(text.starts_with("tovra.error:Lua error " + scriptPath() + ":")) << script << text;
    EXPECT_NE(text.find(": script ran too long (more than 100 ms) and was stopped"), std::string::npos)
        << script << text;
    EXPECT_EQ(host->LoadedFiles, std::vector<std::string>{"init.lua"}) << script;
    // The state is left without the hook, and later runs get a budget of their own.
    EXPECT_EQ(lua_gethook(host->L), nullptr) << script;
    // An endless script must not use up the time of later ones: this runs in the same state after
    // the limit has already been passed once.
    EXPECT_EQ(run("tv.config.set('gutter_width', 5)"), "") << script;
    EXPECT_EQ(model->Config.Properties.GutterWidth, 5) << script;
  }
}

TEST_F(ScriptHost, ScriptThatIsNotARegularFileFailsLikeAMissingOne) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string error;
  } cases[] = {
      // A FIFO without a writer would block the open for ever.
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
      {"directory", [](const std::string& p) { fs::create_directories(p); }, "Is a directory"},
      {"link to a FIFO",
       [&](const std::string& p) {
         // The FIFO lies outside the script folder and only the link is inside, so the host must
         // judge the link's target and not the link.
         ASSERT_EQ(mkfifo((home + "/fifo").c_str(), 0600), 0);
         fs::create_symlink(home + "/fifo", p);
       },
       "Not a regular file"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left at the script path. The FIFO in the home folder needs its
    // own removal; where there is none, fs::remove just returns false.
    fs::remove_all(scriptDir());
    fs::remove(home + "/fifo");
    fs::create_directories(scriptDir());
    c.make(scriptPath());
    start();
    EXPECT_EQ(message(), "tovra.error:Lua error cannot open " + scriptPath() + ": " + c.error) << c.what;
    EXPECT_EQ(host->LoadedFiles, std::vector<std::string>{"init.lua"}) << c.what;
  }

  // A module beside the script that is a FIFO is noted, and the search goes on.
  fs::remove_all(scriptDir());
  writeUserScript("package.path = ''\npackage.cpath = ''\nrequire('pipe')\n");
  // Made after writeUserScript because the folder was removed above and exists again only once the
  // script is written.
  ASSERT_EQ(mkfifo((scriptDir() + "/pipe.lua").c_str(), 0600), 0);
  start();
  EXPECT_TRUE(message().starts_with("tovra.error:Lua error " + scriptPath() + ":3: module 'pipe' not found:"))
      << message();
  // The FIFO is reported like a file that is not there. Opening it to read would wait for a
  // writer, and the start would hang.
  EXPECT_NE(message().find("\n\tno relative file: " + scriptDir() + "/pipe.lua\n"), std::string::npos) << message();
}

TEST_F(ScriptHost, InterpreterLineIsSkippedAndLinesStillCount) {
  writeUserScript("#!/usr/bin/env lua\nlocal x = 1\nerror('third')\n");
  start();
  EXPECT_TRUE(message().starts_with("tovra.error:Lua error " + scriptPath() + ":3: third\n")) << message();
}

TEST(UserScriptPath, FromHomeElseThePasswordDatabase) {
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  std::optional<std::string> saved;
  if (const char* h = std::getenv("HOME")) saved = h;
  // The trailing slash checks that the path is normalised: the result has one slash before
  // .config, not two.
  setenv("HOME", "/some/home/", 1);
  EXPECT_EQ(UserScriptPath().value(), "/some/home/.config/tovra/tovra.lua");
  // An unset HOME and an empty one must both lead to the home folder in the password database.
  for (bool unset : {true, false}) {
    if (unset)
      unsetenv("HOME");
    else
      setenv("HOME", "", 1);
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // The expected path is normalised as well, since the database entry may itself end in a slash.
    EXPECT_EQ(UserScriptPath().value(),
              fs::path(std::string(entry->pw_dir) + "/.config/tovra/tovra.lua").lexically_normal().string());
  }
  // The environment belongs to the whole process, so HOME is put back for the tests that run
  // later.
  if (saved) setenv("HOME", saved->c_str(), 1);
}
