// MemoryScreen: string writing, cells, the event queue; the names of keys.
#include <gtest/gtest.h>

#include <vector>

#include "platform/term/memory.hpp"

namespace tovra::platform::term {
namespace {

const Style red = Style().Foreground(Color::Palette(1));

TEST(TermMemoryScreen, WriteStringPlacesClustersByWidth) {
  struct Case {
    int x;
    std::string text;
    std::string row;  // the row of a 6-column screen after the write, trimmed
    int end;          // the column WriteString returns
  };
  const std::vector<Case> cases = {
      {0, "abc", "abc", 3},
      {1, "中x", " 中x", 4},                   // wide: two cells
      {0, "e\u0301a", "e\u0301a", 2},          // combining mark joins its base
      {0, "\u0301a", " \u0301a", 2},           // a lone mark sits on a space
      {4, "abc", "    ab", 6},                 // stops at the right edge
      {5, "中", "", 5},                        // a wide cluster that does not fit
      {-1, "abc", "", -1},                     // start left of the screen: nothing
      {6, "abc", "", 6},                       // start right of the screen: nothing
      {0, "ab\ncd", "ab", 2},                  // first line only
      {0, "ab\r\ncd", "ab", 2},                // CR LF is one line break
      {0, "a\rb", "a\u240Db", 3},              // lone CR is a visible stand-in
      {0, "\x1b[2J", "\u241B[2J", 4},          // ESC never reaches a cell raw
      {0, "\x7f\xc2\x9b", "\u2421\uFFFD", 2},  // DEL and the C1 CSI
      {0,
       "a\xff"
       "b",
       "a\uFFFDb", 3},                 // invalid byte
      {0, "a\u202Eb", "a\uFFFDb", 3},  // zero-width format character
  };
  for (const auto& c : cases) {
    MemoryScreen screen(6, 2);
    EXPECT_EQ(screen.WriteString(c.x, 0, c.text, red), c.end) << c.text;
    EXPECT_EQ(screen.RowTextTrimmed(0), c.row) << c.text;
    EXPECT_EQ(screen.RowText(1), "      ");
  }
}

TEST(TermMemoryScreen, CellsKeepStyleAndWideHalves) {
  MemoryScreen screen(5, 1);
  screen.WriteString(0, 0, "a中", red);
  EXPECT_EQ(screen.CellRune(1, 0), U'中');
  EXPECT_EQ(screen.CellText(2, 0), "");  // right half of the wide cell
  EXPECT_EQ(screen.CellStyle(1, 0), red);
  EXPECT_EQ(screen.CellStyle(3, 0), Style());

  // Overwriting either half of a wide cell leaves no half behind.
  screen.SetCell(2, 0, 'x', Style());
  EXPECT_EQ(screen.RowText(0), "a x  ");
  screen.WriteString(1, 0, "中", red);
  screen.SetCell(1, 0, 'y', Style());
  EXPECT_EQ(screen.RowText(0), "ay   ");

  // A wide character in the last column becomes a space.
  screen.SetCell(4, 0, U'中', red);
  EXPECT_EQ(screen.CellText(4, 0), " ");

  // Control characters set as a cell show their stand-in; off-screen is ignored.
  screen.SetCell(0, 0, 0x1b, red);
  screen.SetCell(-1, 0, 'z', red);
  screen.SetCell(5, 0, 'z', red);
  EXPECT_EQ(screen.RowText(0), "\u241By   ");

  // Combining characters join the cell; control ones among them are left out.
  const Rune marks[] = {0x301, 0x1b, 0x323};
  screen.SetContent(4, 0, 'e', marks, red);
  EXPECT_EQ(screen.CellText(4, 0), "e\u0301\u0323");

  // A narrower screen cuts a wide character at its new edge to a space.
  screen.WriteString(2, 0, "中", red);
  screen.Resize(3, 1, false);
  EXPECT_EQ(screen.RowText(0), "\u241By ");

  // One that ends at the new edge stays whole.
  screen.Resize(5, 1, false);
  screen.WriteString(1, 0, "中", red);
  screen.Resize(3, 1, false);
  EXPECT_EQ(screen.RowText(0), "\u241B中");
  EXPECT_EQ(screen.CellText(2, 0), "");

  screen.Clear();
  EXPECT_EQ(screen.RowText(0), "   ");
  EXPECT_EQ(screen.CellStyle(1, 0), Style());
  EXPECT_EQ(screen.PendingEvents(), 0u);
}

TEST(TermMemoryScreen, EventQueueAndResize) {
  MemoryScreen screen(4, 2);
  screen.PostText("ae\u0301");
  screen.PostEvent(PasteEvent{false});
  screen.Resize(3, 1);
  EXPECT_EQ(std::get<KeyEvent>(screen.PollEvent()).Name(), "Rune[a]");
  EXPECT_EQ(std::get<KeyEvent>(screen.PollEvent()).Text, "e\u0301");
  EXPECT_EQ(std::get<PasteEvent>(screen.PollEvent()), PasteEvent{false});
  EXPECT_EQ(std::get<ResizeEvent>(screen.PollEvent()), (ResizeEvent{3, 1}));
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(screen.PollEvent()));
  EXPECT_EQ(screen.Size(), (ScreenSize{3, 1}));
}

TEST(TermKeyNames, ModifierWordsThenKeyWord) {
  struct Case {
    KeyEvent event;
    std::string name;
  };
  const std::vector<Case> cases = {
      {TextKey("a"), "Rune[a]"},
      {TextKey("Z"), "Rune[Z]"},
      {TextKey("a", ModShift), "Shift+Rune[a]"},
      {TextKey("x", ModAlt), "Alt+Rune[x]"},
      {TextKey(" ", ModCtrl), "Ctrl+Rune[ ]"},
      {NamedKey(Key::Enter), "Enter"},
      {NamedKey(Key::Left, ModCtrl), "Ctrl+Left"},
      {NamedKey(Key::Up, ModShift), "Shift+Up"},
      {NamedKey(FunctionKey(12)), "F12"},
      {NamedKey(FunctionKey(64)), "F64"},
      {NamedKey(Key::Backtab), "Backtab"},
      {NamedKey(Key::Tab, ModShift), "Shift+Tab"},
      {NamedKey(ControlLetter('Q'), ModCtrl), "Ctrl+Q"},
      {NamedKey(ControlLetter('q'), ModAlt | ModCtrl), "Alt+Ctrl+Q"},
      {NamedKey(ControlLetter('S')), "Ctrl-S"},
      {NamedKey(Key::Delete, ModShift | ModAlt | ModMeta | ModCtrl | ModHyper), "Shift+Alt+Meta+Ctrl+Hyper+Delete"},
      {NamedKey(Key::Shift, ModLeftShift), "LeftShift"},
      {NamedKey(Key::Ctrl, ModRightCtrl | ModShift), "Shift+RightCtrl"},
      {NamedKey(Key::Shift), "Shift"},
      {NamedKey(Key::Alt, ModCtrl), "Ctrl+Alt"},
      {NamedKey(Key::Esc, ModAlt), "Alt+Esc"},
      {KeyEvent{Key::Other, ModNone, "", 57428}, "Key[57428,]"},
      {KeyEvent{Key::Other, ModCtrl, "x", 7}, "Ctrl+Key[7,x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.Name(), c.name);
  EXPECT_TRUE(TextKey("a").IsText());
  EXPECT_FALSE(NamedKey(Key::Enter).IsText());
}

}  // namespace
}  // namespace tovra::platform::term
