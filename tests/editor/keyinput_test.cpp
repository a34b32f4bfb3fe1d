/*
 * Types keys at a whole editor and checks what they leave behind: text, mode, pending count and
 * chord, buffers and panes. Keys go in through the Editor helper's press, or straight into
 * HandleKeyInput as terminal events. Many tests use the default key map; those about dispatch
 * alone put a Probe's map into the model, whose actions only record that they ran. The later tests
 * set huge counts against the limits on repeating: a number of calls, a time, and a number of new
 * buffers.
 */
#include "editor/keyinput.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/keyname.hpp"
#include "editor/palette.hpp"
#include "keyinput_support.hpp"
#include "platform/term/screen.hpp"
#include "support/positions.hpp"

namespace tovra::editor {

using tovra::buffer::At;
using tovra::buffer::Pos;
namespace {

using testing::Editor;

// Puts text into buffer 1 as one undoable step, with the cursor back at 0.
void seed(Editor& e, const std::string& text) {
  if (text.empty()) return;
  // A single insert is a single undo step, so one z empties the buffer again: that is how the case
  // "Z" gets from "x" to no text, while "0 z" keeps the "x".
  buffer::Insert(e.current(), text);
  // A fresh cursor manager puts the cursor at 0, where the cases start counting: "3 d d" on five
  // lines a to e then removes a, b and c.
  e.current().CM = buffer::CursorManager{};
}

struct DefaultMapCase {
  const char* what;
  const char* initial;  // text of buffer 1 before the keys, cursor at 0
  const char* keys;
  std::string text;  // buffer 1 afterwards
  Mode mode;
  std::string pending;  // generateChordStr afterwards
  // A new editor has 2: buffer 0, which no pane shows, and buffer 1, which takes the typing. Four
  // new tabs therefore make 6.
  size_t buffers;       // BM.Buffers.size() afterwards
  // When left out, the palette's text is not compared at all.
  std::optional<std::string> palette = std::nullopt;
};

TEST(HandleKeyInput, DefaultKeyMap) {
  // In the pending text a count is followed by " + " and a chord by " +", so "3 d" shows "3 + d
  // +". Each typed letter is its own undo step: of the fifteen letters a to o, 15 undos remove all
  // and 12 redos bring back a to l. A count of twenty digits is too large to parse and runs the
  // action once, so "ab" loses only its b.
  const DefaultMapCase cases[] = {
      {"count runs a chord", "a\nb\nc\nd\ne", "3 d d", "d\ne", ModeNormal, "", 2},
      {"count and half a chord pending", "a\nb", "3 d", "a\nb", ModeNormal, "3 + d +", 2},
      {"count alone pending", "a", "1 2", "a", ModeNormal, "12 + ", 2},
      {"count zero runs nothing", "x", "0 z", "x", ModeNormal, "", 2},
      {"undo 15 then redo 12", "", "w abcdefghijklmno <F12> 1 5 z 1 2 y", "abcdefghijkl", ModeNormal, "", 2},
      {"abandoned chord does not try the key", "x", "d z", "x", ModeNormal, "", 2},
      {"abandoned chord keeps the count", "x", "2 d z", "x", ModeNormal, "2 + ", 2},
      {"abandoned chord types in write mode", "", "w <Ctrl+L> a", "a", ModeWrite, "", 2},
      {"chord completes in normal mode", "", "<Ctrl+L> <Enter>", "", ModeNormal, "", 3},
      {"chord beats write-mode enter", "", "w <Ctrl+L> <Enter>", "", ModeWrite, "", 3},
      {"chord beats palette enter", "", "q <Ctrl+L> <Enter>", "", ModePalette, "", 3, "/"},
      {"count runs a completed chord", "", "2 <Ctrl+L> <Enter>", "", ModeNormal, "", 4},
      {"digits in a chord are not counted", "", "<Ctrl+L> 5", "", ModeNormal, "", 2},
      {"upper case typed in write mode", "", "w Z", "Z", ModeWrite, "", 2},
      {"shift-z runs z in normal mode", "x", "Z", "", ModeNormal, "", 2},
      {"digit typed in write mode", "", "w 5", "5", ModeWrite, "", 2},
      {"digit typed in the palette", "", "q 5", "", ModePalette, "", 2, "/5"},
      {"palette enter runs the command", "", "q buf <Enter>", "", ModeNormal, "", 3, "/buf"},
      {"digit typed, not counted, in the palette", "", "q buf 3 <Enter>", "", ModeNormal, "", 2,
       "tovra.error:Unknown command \"buf3\""},
      {"twenty digits run once", "", "w ab <F12> 12345678901234567890 z", "a", ModeNormal, "", 2},
      {"count survives the palette", "", "4 <Ctrl+Q>", "", ModePalette, "4 + ", 2, "/q "},
      {"breaking key is not tried, even one that asks", "", "<Ctrl+L> <Ctrl+E>", "", ModeNormal, "", 2},
      {"unmatched key in normal mode does nothing", "x", "k <Home>", "x", ModeNormal, "", 2},
      {"find mode only has Common", "", "f <Enter> z w 7", "", ModeFind, "", 2},
      {"find mode leaves by f12", "x", "f <Enter> <F12> z", "", ModeNormal, "", 2},
      {"enter in normal mode adds a tab", "", "4 <Enter>", "", ModeNormal, "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Mode, count, chord and buffers all outlast a key, so each case needs an editor of its own.
    Editor e;
    seed(e, c.initial);
    e.press(c.keys);
    // Buffer 1 is read by index because a new tab becomes the current buffer, and e.text() would
    // then read that one.
    EXPECT_EQ(buffer::String(e.m()->BM.Buffers[1]), c.text);
    EXPECT_EQ(e.m()->Mode, c.mode);
    EXPECT_EQ(generateChordStr(e.m()), c.pending);
    EXPECT_EQ(e.m()->BM.Buffers.size(), c.buffers);
    if (c.palette) {
      EXPECT_EQ(e.palette(), *c.palette);
    }
  }
}

TEST(HandleKeyInput, RecordersFollowTheirStateTables) {
  Editor e;
  // A reference, so the checks below see the recorders as they stand after each press.
  const ActionManager& am = e.m()->AM;
  e.press("1 2");
  EXPECT_TRUE(am.RCM.Recording);
  EXPECT_EQ(am.RCM.Recorded, (std::vector<std::string>{"1", "2"}));
  // A chord's first key leaves the count waiting; the chord recorder keeps the key in its
  // canonical spelling, "ctrl+l".
  e.press("<Ctrl+L>");
  EXPECT_TRUE(am.CM.Recording);
  EXPECT_EQ(am.CM.Recorded, std::vector<std::string>{"ctrl+l"});
  EXPECT_EQ(generateChordStr(e.m()), "12 + ctrl+l +");
  e.press("x");  // breaks the chord; the count stays
  EXPECT_FALSE(am.CM.Recording);
  EXPECT_TRUE(am.CM.Recorded.empty());
  EXPECT_TRUE(am.RCM.Recording);
  e.press("<Ctrl+E>");  // asks: the palette opens and the count stays
  EXPECT_EQ(e.palette(), "/e ");
  EXPECT_EQ(am.RCM.Recorded, (std::vector<std::string>{"1", "2"}));
  // The palette's enter runs twelve times; each run after the first reads the
  // message the run before it left. Then the count is gone.
  e.press("<Enter>");
  EXPECT_FALSE(am.RCM.Recording);
  EXPECT_TRUE(am.RCM.Recorded.empty());
  EXPECT_EQ(e.m()->Mode, ModeNormal);
  // Only the prefix is checked, since the last message comes from a run that read an earlier
  // message as its command, not from "/e ".
  EXPECT_TRUE(e.palette().starts_with("tovra.error:")) << e.palette();
}

TEST(HandleKeyInput, PaletteTypingGoesToEveryCursor) {
  Editor e;
  e.press("q");
  buffer::Buffer& palette = e.m()->BM.PaletteBuffer;
  // Opening the palette left a "/" in it, so its text is now "/ab".
  buffer::Insert(palette, "ab");
  palette.CM.Cursors = {At(0, 0), At(2, 2)};  // before "/" and after "/a"
  palette.CM.PrimaryIdx = 0;
  e.press("x");
  // The x goes in at offsets 0 and 2 of "/ab". The second place has to move along by the byte put
  // in at the first; otherwise the result would be "x/xab".
  EXPECT_EQ(e.palette(), "x/axb");
  EXPECT_EQ(e.text(), "");  // nothing reaches the current buffer
}

TEST(HandleKeyInput, TakesTerminalKeyEvents) {
  using namespace platform::term;
  Editor e;
  HandleKeyInput(e.m(), TextKey("w"));
  HandleKeyInput(e.m(), TextKey("é"));
  HandleKeyInput(e.m(), TextKey("Z", ModShift));  // extended keyboard mode: 'Shift+Rune[Z]'
  HandleKeyInput(e.m(), NamedKey(Key::Enter));
  EXPECT_EQ(e.text(), "éZ\n");
  // Together with the Enter below this is the chord that opens a new tab. It wins over write
  // mode's own Enter, so the buffers go from 2 to 3 and no line end is typed.
  HandleKeyInput(e.m(), NamedKey(ControlLetter('L'), ModCtrl));
  HandleKeyInput(e.m(), NamedKey(Key::Enter));
  EXPECT_EQ(e.m()->BM.Buffers.size(), 3u);
  HandleKeyInput(e.m(), NamedKey(Key::Backtab));  // the write-mode shift+tab: taken, nothing typed
  EXPECT_EQ(e.m()->Mode, ModeWrite);
  // The new tab is the current buffer now, so empty text shows that neither the chord nor Backtab
  // typed anything.
  EXPECT_EQ(e.text(), "");
}

TEST(HandleKeyInput, TerminalKeyNamesMeetTheBindings) {
  using namespace platform::term;
  // A canonical name is in lower case, without the "Rune[...]" around a character, its parts split
  // at "+" and sorted by byte: Ctrl, Shift and "s" become "ctrl+s+shift". The plus key shows the
  // cost of the split: "Rune[+]" falls into "rune[" and "]", and "]" sorts first, giving
  // "]+rune[".
  struct Case {
    KeyEvent key;
    std::string canonical;
  } cases[] = {
      {TextKey("Z"), "z"},  // plain keyboard mode: shift is not reported
      {TextKey("Z", ModShift), "shift+z"},
      {TextKey("5"), "5"},
      {TextKey("1", ModCtrl), "1+ctrl"},
      {TextKey("s", ModCtrl | ModShift), "ctrl+s+shift"},
      {TextKey(" "), " "},
      {TextKey("+"), "]+rune["},
      {NamedKey(ControlLetter('Q'), ModCtrl), "ctrl+q"},
      {NamedKey(Key::Backtab), "shift+tab"},
      {NamedKey(Key::Tab, ModShift), "shift+tab"},
      {NamedKey(Key::Tab, ModCtrl | ModShift), "ctrl+shift+tab"},
      {NamedKey(Key::Enter), "enter"},
      {NamedKey(FunctionKey(12)), "f12"},
      {NamedKey(Key::Up, ModShift), "shift+up"},
      {NamedKey(Key::Left, ModCtrl), "ctrl+left"},
  };
  for (const auto& c : cases) {
    // The name is worked out in two ways, from the event's printed name and from the event itself.
    // Both must agree, or a binding would be stored under one name and looked up under another.
    EXPECT_EQ(core::StandardizeBinding(c.key.Name()), c.canonical) << c.key.Name();
    EXPECT_EQ(KeyBindingName(c.key), c.canonical) << c.key.Name();
  }
  // The short way to a typed character's name gives what the long form does.
  std::vector<KeyEvent> typed;
  // Takes in every ASCII character, control characters, "+" and brackets included, with and
  // without shift.
  for (int c = 0; c < 0x80; ++c) {
    typed.push_back(TextKey(std::string(1, static_cast<char>(c))));
    typed.push_back(TextKey(std::string(1, static_cast<char>(c)), ModShift));
  }
  // Texts that are not one plain ASCII character: a two-byte letter, a stray byte, two letters,
  // nothing, and two that look like key names themselves.
  for (const char* text : {"\xc3\x89", "\xff", "ab", "", "rune[x]", "BackTab"}) typed.push_back(TextKey(text));
  for (const KeyEvent& key : typed) EXPECT_EQ(KeyBindingName(key), core::StandardizeBinding(key.Name())) << key.Name();
}

TEST(HandleKeyInput, AbsurdCountsEndQuickly) {
  const char* counts[] = {"999999999999999999", "9223372036854775807", "99999999999999999999999999"};
  for (const char* count : counts) {
    SCOPED_TRACE(count);
    Editor e;
    seed(e, "a\nb\nc\nd\ne");
    e.press(std::string(count) + " <Down>");  // ends once the cursor can go no further
    const bool parses = std::string(count).size() <= 19;
    EXPECT_EQ(buffer::LineCol(e.current(), e.current().CM.Primary().Offset).Line.value(), parses ? 4 : 1);
    EXPECT_EQ(generateChordStr(e.m()), "");
  }
}

TEST(HandleKeyInput, CountedMotionLandsOnTheCountedLine) {
  Editor e;
  std::string text;
  // Has a few more lines than the count below, so the motion is ended by its count and not by the
  // end of the text.
  for (int i = 0; i < 8'000'010; ++i) text += "ab\n";
  buffer::InstallText(e.current(), buffer::LoadText(std::move(text)));
  // The step right puts the cursor in column 1, which the long motions must keep.
  e.press("<Right> 8 0 0 0 0 0 0 <Down>");
  EXPECT_EQ(buffer::LineCol(e.current(), e.current().CM.Primary().Offset), Pos(8'000'000, 1));
  e.press("7 9 9 9 9 9 9 <Up>");
  EXPECT_EQ(buffer::LineCol(e.current(), e.current().CM.Primary().Offset), Pos(1, 1));
  e.press("1 2 <Right>");  // across four line ends
  EXPECT_EQ(buffer::LineCol(e.current(), e.current().CM.Primary().Offset), Pos(5, 1));
}

// A key map of recording actions, to watch dispatch alone.
struct Probe {
  std::vector<std::string> calls;

  // The callback keeps this Probe's address, so the Probe must stay alive and in place for as long
  // as keys reach a model that uses its map.
  ActionCallback record(std::string what) {
    // Also marks the model, as a real action would change it.
    return [this, what](Model* m, const std::vector<std::string>&) {
      calls.push_back(what);
      m->DebugLog += '.';
    };
  }
  // The kind decides which field counts: a single binding leaves the list of keys empty, a chord
  // leaves the single key empty.
  static Binding single(std::string key) { return Binding{BindingSingle, std::move(key), {}}; }
  static Binding chord(std::vector<std::string> keys) { return Binding{BindingChord, "", std::move(keys)}; }

  // The bindings overlap so that order shows: two chords begin with "g", and "k" is both in the
  // normal set and in Common. "Shift+Ctrl+Rune[T]" is not in canonical spelling, so it matches
  // only if the map's names are standardized as well. Action "a" asks but has no command to offer,
  // so its callback runs; "b" has a command and no callback, because asking opens the palette
  // instead.
  ActionManager keyMap() {
    ActionManager am;
    am.Replace(ActionSet::Normal, {
        Action{{chord({"g", "x"})}, {}, false, record("gx")},
        Action{{chord({"g", "y", "y"})}, {}, false, record("gyy")},
        Action{{single("k")}, {}, false, record("normal k")},
        Action{{single("Shift+Ctrl+Rune[T]")}, {}, false, record("ctrl+shift+t")},
        Action{{chord({"o"})}, {}, false, record("one-key chord")},
        Action{{single("a")}, {}, true, record("asks without commands")},
        Action{{single("5")}, {}, false, record("five")},
        Action{{single("b")}, {"ask"}, true, nullptr},
    });
    am.Replace(ActionSet::Common, {
        Action{{single("k"), single("j")}, {}, false, record("common k/j")},
    });
    return am;
  }
};

TEST(HandleKeyInput, DispatchOrder) {
  struct Case {
    const char* keys;
    std::vector<std::string> calls;
    std::string pending;
    Mode mode = ModeNormal;
  } cases[] = {
      {"g x", {"gx"}, ""},
      {"g y", {}, "g+y +"},
      {"g y y", {"gyy"}, ""},
      {"g y x", {}, ""},        // breaks the longer chord; "x" is not a fresh "g x"
      {"g k", {}, ""},          // single bindings are skipped while a chord is pending
      {"k", {"normal k"}, ""},  // the mode's set before Common
      {"j", {"common k/j"}, ""},
      {"<Ctrl+Shift+T>", {"ctrl+shift+t"}, ""},
      {"o", {"one-key chord"}, ""},
      {"2 o", {"one-key chord", "one-key chord"}, ""},
      {"a", {"asks without commands"}, ""},
      {"5", {}, "5 + "},  // a digit is counted, never matched
      {"b", {}, "", ModePalette},
      {"3 b", {}, "3 + ", ModePalette},
      {"2 g y y", {"gyy", "gyy"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Editor e;
    Probe probe;
    // Replaces the recorders along with the bindings, so it has to come before the first key;
    // later it would drop a pending count or chord.
    e.m()->AM = probe.keyMap();
    e.press(c.keys);
    EXPECT_EQ(probe.calls, c.calls);
    // With "3 b" the count must still be there after the palette opens, since the palette's Enter
    // is what uses it.
    EXPECT_EQ(generateChordStr(e.m()), c.pending);
    EXPECT_EQ(e.m()->Mode, c.mode);
  }
}

TEST(HandleKeyInput, AskingOpensThePaletteWithTheFirstCommand) {
  Editor e;
  Probe probe;
  e.m()->AM = probe.keyMap();
  // Leftover text that opening the palette must replace, not add to.
  buffer::Insert(e.m()->BM.PaletteBuffer, "tovra.info:old message");
  e.press("b");
  EXPECT_EQ(e.palette(), "/ask ");
  // Offset 5 is just behind "/ask ", ready for the argument.
  EXPECT_EQ(e.m()->BM.PaletteBuffer.CM.Primary().Offset.value(), 5);
}

TEST(HandleKeyInput, HugeCountsEndWithTheCountedResult) {
  // A toggle: only the count's parity decides.
  struct Case {
    const char* count;
    layout::SplitType split;
  } cases[] = {{"999999999999999999", layout::SplitVertical},
               {"999999999999999998", layout::SplitHorizontal},
               {"7", layout::SplitVertical},
               {"2", layout::SplitHorizontal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Editor e;
    for (const char* digit = c.count; *digit; ++digit) e.textKey(std::string(1, *digit));
    e.press("<Ctrl+V>");
    // The split starts horizontal, so an odd count ends vertical. The two longest counts differ by
    // one: if both were cut to the same limit they would end alike, and one of the cases would
    // fail.
    EXPECT_EQ(e.m()->LM.CurrentSplit, c.split);
  }
}

TEST(HandleKeyInput, ActionsWithoutARepeatAreCalledAtMostMaxRepeatCountTimes) {
  Editor e;
  int64_t calls = 0;
  ActionManager am;
  am.Replace(ActionSet::Normal,
             {Action{{Binding{BindingSingle, "n", {}}}, {}, false, [&](Model*, const auto&) { ++calls; }}});
  e.m()->AM = std::move(am);
  e.press("3 n");
  EXPECT_EQ(calls, 3);
  calls = 0;
  e.press("9 9 9 9 9 9 9 9 9 9 9 9 n");
  // Of the 999,999,999,999 calls asked for exactly the limit is made; the action does next to
  // nothing, so the number of calls ends the run and not the time.
  EXPECT_EQ(calls, MaxRepeatCount);
  EXPECT_EQ(generateChordStr(e.m()), "");
}

TEST(HandleKeyInput, ARepeatedSlowActionStopsAtTheTimeBound) {
  // A save or a file read repeated call by call: an absurd count ends by
  // time, not after hours.
  Editor e;
  int64_t calls = 0;
  const Action slow{{Binding{BindingSingle, "n", {}}}, {}, false, [&](Model*, const auto&) {
                      ++calls;
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }};
  const auto start = std::chrono::steady_clock::now();
  // RunCounted is called directly to give it a short time of its own: at 5 ms or more a call,
  // about 20 calls fit into 100 ms.
  RunCounted(e.m(), slow, MaxRepeatCount, std::chrono::milliseconds(100));
  EXPECT_GE(calls, 1);
  EXPECT_LT(calls, MaxRepeatCount);
  // Far more than the 100 ms allowed, so a busy machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// With a million tabs each close walks the whole layout: a counted close
// ends by time too.
TEST(HandleKeyInput, ACountedCloseStopsAtTheTimeBound) {
  Editor e;
  e.press("5 <Enter>");
  const size_t before = e.m()->BM.Buffers.size();
  // Points into the model's own list of actions, so it holds only while that list is not replaced.
  const Action* close = nullptr;
  for (const Action& a : e.m()->AM.Normal)
    for (const Binding& b : a.Bindings)
      if (b.Single == "ctrl+x") close = &a;
  ASSERT_NE(close, nullptr);
  // With no time at all the first run still happens: of three closes asked for one is made, taking
  // the 7 buffers to 6.
  RunCounted(e.m(), *close, 3, std::chrono::milliseconds(0));
  EXPECT_EQ(e.m()->BM.Buffers.size(), before - 1);
  e.press("3 <Ctrl+X>");
  // One close from the direct call and three from the keys, which run under the usual time bound.
  EXPECT_EQ(e.m()->BM.Buffers.size(), before - 4);
}

// New buffers stop only at the bound: below it a count makes as many as it
// says, a larger one (a new tab per run) makes exactly as many as the bound.
TEST(HandleKeyInput, NewBuffersStopAtTheirBound) {
  const struct {
    const char* keys;
    size_t made;
  } cases[] = {
      {"1 0 0 1 <Enter>", 1001},
      {"9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 <Enter>", static_cast<size_t>(MaxRepeatNewBuffers)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Editor e;
    e.press(c.keys);
    // The 2 are the buffers a new editor has, so a count of 1001 gives 1003.
    EXPECT_EQ(e.m()->BM.Buffers.size(), 2 + c.made);
    const auto* pane = e.m()->LM.ActiveWorkspace()->RootContainer.ActiveLeaf();
    ASSERT_NE(pane, nullptr);
    // The pane began with buffer 1 as its only tab, hence 1 here and 2 above.
    EXPECT_EQ(pane->Buffers.size(), 1 + c.made) << "each a tab of the one pane";
    EXPECT_EQ(generateChordStr(e.m()), "");
  }
}

}  // namespace
}  // namespace tovra::editor
