/*
 * Drives the palette from typed text to effect: setPalette fills the palette buffer, PaletteEnter
 * reads the line from there, and the test looks at the mode, the text left behind and what the
 * command did. The first character picks the route: a slash runs a command by name, a question
 * mark leads to find mode, and the other samples give an error, except the empty line and the one
 * that starts with a space. Messages come back through the same buffer, so a command that reports
 * something overwrites its own input. The last tests check the display of a pending chord and the
 * notification functions by themselves.
 */
#include "editor/palette.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/config.hpp"
#include "keyinput_support.hpp"
#include "support/positions.hpp"

namespace tovra::editor {
namespace {

using testing::Editor;

void setPalette(Editor& e, const std::string& text) {
  buffer::Clear(e.m()->BM.PaletteBuffer);
  buffer::Insert(e.m()->BM.PaletteBuffer, text);
}

// The words passed to PaletteEnter are a marker: input comes from the palette buffer, so they must
// not turn up in what a callback receives.
void enter(Editor& e, const std::string& text) {
  setPalette(e, text);
  PaletteEnter(e.m(), {"never read"});
}

// Lines are cut at spaces and errors quote the first word alone: "/nope x y" reports nope, and "/
// quit" has an empty name before its space, so quit does not run. Command names match in either
// case. The rows with é and \xff show that a later slash does not count, and that a byte which is
// not valid UTF-8 comes back unchanged.
TEST(PaletteEnter, DefaultCommandsAndMessages) {
  struct Case {
    std::string input;
    Mode mode;
    std::string palette;  // afterwards
  } cases[] = {
      {"", ModeNormal, ""},
      {" quit", ModeNormal, " quit"},
      {"/", ModeNormal, "tovra.error:Unknown command \"\""},
      {"/nope x y", ModeNormal, "tovra.error:Unknown command \"nope\""},
      {"/ quit", ModeNormal, "tovra.error:Unknown command \"\""},
      {"?foo bar", ModeFind, "tovra.error:Find mode unimplemented \"foo\""},
      {"?", ModeFind, "tovra.error:Find mode unimplemented \"\""},
      {"=x", ModeNormal, "tovra.error:Unknown palette input \"=x\""},
      {"é/x", ModeNormal, "tovra.error:Unknown palette input \"é/x\""},
      {"\xff/x y", ModeNormal, "tovra.error:Unknown palette input \"\xff/x\""},
      {"quit", ModeNormal, "tovra.error:Unknown palette input \"quit\""},
      {"/version", ModeNormal, "tovra.info:Tovra version 'dev'"},
      {"/VERSION extra", ModeNormal, "tovra.info:Tovra version 'dev'"},
      {"/s", ModeNormal, "tovra.error:Missing filename argument for save"},  // row 8 has no callback
      {"/e", ModeNormal, "tovra.error:Did not specify path for edit"},
      {"/buf", ModeNormal, "/buf"},  // a command's own text stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input '" + c.input + "'");
    Editor e;
    e.m()->Mode = ModePalette;
    enter(e, c.input);
    EXPECT_EQ(e.m()->Mode, c.mode);
    EXPECT_EQ(e.palette(), c.palette);
    // Three rows contain the word quit without a slash directly before it; none of them may set
    // the flag.
    EXPECT_FALSE(e.m()->ShouldQuit);
  }
}

TEST(PaletteEnter, FindsCommandsOfEverySetInAnyMode) {
  for (Mode from : {ModePalette, ModeWrite, ModeNormal}) {
    Editor e;
    e.m()->Mode = from;
    // Quitting just sets a flag, so the same editor can go on to run the commands below.
    enter(e, "/quit now");
    EXPECT_TRUE(e.m()->ShouldQuit);
    EXPECT_EQ(e.m()->Mode, ModeNormal);

    e.clipboard.Text = "clip";
    enter(e, "/paste");  // Normal set
    EXPECT_EQ(e.text(), "clip");

    // A second cursor must exist for /clrc to have something to remove. It is pushed without
    // regard to order, so the sort has to follow; the assert shows that it was not merged with the
    // first cursor.
    e.current().CM.Cursors.push_back(buffer::At(0, 0));
    buffer::DeduplicateAndSort(e.current().CM);
    ASSERT_EQ(e.current().CM.Cursors.size(), 2u);
    enter(e, "/clrc");  // Insert set
    EXPECT_EQ(e.current().CM.Cursors.size(), 1u);
    EXPECT_EQ(e.m()->Mode, ModeNormal);

    enter(e, "/lbuf");  // a chord's action, by its command
    EXPECT_EQ(e.m()->BM.Buffers.size(), 3u);
  }
}

TEST(PaletteEnter, PassesTheWordsAfterTheCommand) {
  Editor e;
  std::vector<std::string> who;
  std::optional<std::vector<std::string>> args;
  // The inner lambda copies name, because the parameter is gone by the time the callback runs; who
  // and args are shared by reference, so all probes write to the same record.
  auto probe = [&](std::string name) {
    return [&, name](Model* m, const std::vector<std::string>& a) {
      who.push_back(name);
      args = a;
      EXPECT_EQ(m->Mode, ModeNormal);  // set before the callback runs
    };
  };
  ActionManager am;
  am.Replace(ActionSet::Palette, {Action{{}, {"x"}, false, probe("palette")}});  // never searched
  // Where both sets know a name, Normal wins over Insert: /ins runs "normal ins" although the
  // Insert action lists ins as its second command.
  am.Replace(ActionSet::Insert, {Action{{}, {"x", "ins"}, false, probe("insert")}});
  am.Replace(ActionSet::Normal,
             {Action{{}, {"x", "norm"}, false, probe("normal")}, Action{{}, {"ins"}, false, probe("normal ins")}});
  am.Replace(ActionSet::Common, {Action{{}, {"x"}, true, nullptr}, Action{{}, {"Save"}, false, probe("save")}});
  e.m()->AM = std::move(am);

  // Each space separates words, so two in a row give an empty word between them and a trailing one
  // gives an empty word at the end. The action is registered as Save, yet save and SAVE both find
  // it.
  struct Case {
    std::string input;
    std::string who;
    std::vector<std::string> args;
  } cases[] = {
      {"/save a.txt", "save", {"a.txt"}},
      {"/SAVE a.txt", "save", {"a.txt"}},
      {"/save  a.txt", "save", {"", "a.txt"}},
      {"/save a ", "save", {"a", ""}},
      {"/save", "save", {}},
      {"/x", "normal", {}},  // the Common "x" has no callback
      {"/ins", "normal ins", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input '" + c.input + "'");
    who.clear();
    // Without the reset, a callback that did not run would pass for one that received the previous
    // row's words.
    args.reset();
    e.m()->Mode = ModePalette;
    enter(e, c.input);
    EXPECT_EQ(who, std::vector<std::string>{c.who});
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, c.args);
    EXPECT_EQ(e.palette(), c.input);
  }
}

// Count digits are joined directly and chord keys by a plus. A count adds " + " and a chord adds "
// +": 1, 2 and ctrl+l give "12 + " followed by "ctrl+l +".
TEST(GenerateChordStr, ShowsCountThenChord) {
  struct Case {
    std::vector<std::string> count, chord;
    std::string shown;
  } cases[] = {
      {{"1", "2"}, {"ctrl+l"}, "12 + ctrl+l +"},
      {{"3"}, {}, "3 + "},
      {{}, {"d"}, "d +"},
      {{}, {"g", "y"}, "g+y +"},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    Editor e;
    e.m()->AM.RCM = {!c.count.empty(), c.count};
    e.m()->AM.CM = {!c.chord.empty(), c.chord};
    EXPECT_EQ(generateChordStr(e.m()), c.shown);
  }
}

TEST(Notify, ReplacesThePaletteTextByTheLevelsMessage) {
  Editor e;
  setPalette(e, "/typed command");
  Notify(e.m(), MessageLevel::Error, "boom");
  EXPECT_EQ(e.palette(), "tovra.error:boom");
  Notify(e.m(), MessageLevel::Info, "done");
  EXPECT_EQ(e.palette(), "tovra.info:done");
  // ModePalette makes the difference visible: Notify leaves the mode alone, while NotifyFailure
  // writes an error and also returns to ModeNormal.
  e.m()->Mode = ModePalette;
  Notify(e.m(), MessageLevel::Warn, "careful");
  EXPECT_EQ(e.palette(), "tovra.warn:careful");
  EXPECT_EQ(e.m()->Mode, ModePalette);
  NotifyFailure(e.m(), "failed");
  EXPECT_EQ(e.palette(), "tovra.error:failed");
  EXPECT_EQ(e.m()->Mode, ModeNormal);
  // Four replacements of the text must still leave a single cursor.
  EXPECT_EQ(e.m()->BM.PaletteBuffer.CM.Cursors.size(), 1u);
}

}  // namespace
}  // namespace tovra::editor
