// Random keys through HandleKeyInput on a whole editor, with the model's
// invariants checked after every key and every frame drawn as the event loop
// would. Files are written and read only inside a fresh temporary directory
// (the working directory during the run); the clipboard is a fake.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "buffer/edit.hpp"
#include "core/error.hpp"
#include "editor/keyinput.hpp"
#include "editor/palette.hpp"
#include "keyinput_support.hpp"
#include "platform/term/memory.hpp"
#include "support/seeds.hpp"
#include "support/temp_dir.hpp"
#include "view/draw.hpp"
#include "view/frame.hpp"

namespace tovra::editor {
namespace {

namespace fs = std::filesystem;
using testing::Editor;
using testing::Key;
using testing::named;
using testing::textKey;
using tovra::testing::ForSeeds;

// Runs the test inside a new temporary directory and removes it afterwards.
class InTempDir : public tovra::testing::TempDir {
 public:
  InTempDir() : TempDir("fuzz"), old_(fs::current_path()) {
    fs::current_path(path());
    fs::create_directory(path() / "readable");
    Put(path() / "f.txt", "line one\nline\ttwo\r\n\xff\xc3 end");
  }
  ~InTempDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

const std::vector<std::string> namedKeys = {
    "Enter",       "Backspace",  "Tab",          "Backtab",      "Shift+Tab",    "Esc",          "Delete",
    "Up",          "Down",       "Left",         "Right",        "Shift+Up",     "Shift+Down",   "Shift+Left",
    "Shift+Right", "Ctrl+Left",  "Ctrl+Right",   "Ctrl+Up",      "Ctrl+Down",    "Ctrl+Tab",     "Ctrl+Shift+Tab",
    "F12",         "F1",         "Ctrl+L",       "Ctrl+V",       "Ctrl+X",       "Ctrl+S",       "Ctrl+Shift+Rune[S]",
    "Ctrl+E",      "Ctrl+Q",     "Ctrl+Rune[1]", "Ctrl+Rune[2]", "Ctrl+Rune[3]", "Ctrl+Rune[9]", "Home",
    "PgDn",        "Key[300,x]", "Alt+Rune[z]",  "LeftShift",    "Ctrl+Backtab", "Rune[+]",
};
const std::vector<std::string> texts = {
    "a", "d", "z", "y", "w", "q", "f", "v", "x", "Z", " ", "é", "😀", "e\u0301", "\xff", "\xc3", "/", "?", "=",
};
// Whole palette lines, typed one key at a time.
const std::vector<std::string> paletteLines = {
    "/buf",
    "/lbuf",
    "/bsel 2",
    "/bsel 1",
    "/bsel x",
    "/version",
    "/u",
    "/r",
    "/p",
    "/curup",
    "/curdown",
    "/clrc",
    "/s out.txt",
    "/save missing/dir/g.txt",
    "/e f.txt",
    "/e missing.txt",
    "/e readable",
    "/e",
    "/s",
    "/q",
    "/SAVE  out2.txt",
    "?find me",
    "=rep",
    " lead",
    "/nope",
    "/",
    "",
};

class KeyGenerator {
 public:
  explicit KeyGenerator(uint32_t seed) : rng_(seed) {}

  // The next burst of keys: usually one key, sometimes a count, sometimes a
  // whole palette line.
  std::vector<Key> next() {
    int roll = pick(1000);
    if (roll < 40) return paletteLine();
    if (roll < 120) return {digit()};
    if (roll < 123) return absurdCount();
    if (roll < 500) return {textKey(texts[static_cast<size_t>(pick(static_cast<int>(texts.size())))])};
    return {named(namedKeys[static_cast<size_t>(pick(static_cast<int>(namedKeys.size())))])};
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  Key digit() { return textKey(std::string(1, static_cast<char>('0' + pick(10)))); }

  std::vector<Key> paletteLine() {
    std::vector<Key> keys{textKey("q"), named("Backspace")};  // opens the palette (from normal mode) empty
    const std::string& line = paletteLines[static_cast<size_t>(pick(static_cast<int>(paletteLines.size())))];
    for (size_t i = 0; i < line.size();) {
      size_t n = core::DecodeRune(std::string_view(line).substr(i)).size;
      keys.push_back(textKey(line.substr(i, n)));
      i += n;
    }
    keys.push_back(named("Enter"));
    return keys;
  }

  // Twenty digits or eighteen nines, then a motion or an undo.
  std::vector<Key> absurdCount() {
    std::vector<Key> keys;
    const bool twenty = pick(2) == 0;
    for (int i = 0; i < (twenty ? 20 : 18); ++i) keys.push_back(twenty ? digit() : textKey("9"));
    const char* after[] = {"Down", "Up", "Right", "Shift+Right", "Rune[z]", "Rune[y]", "Ctrl+V", "Ctrl+Tab"};
    std::string name = after[pick(8)];
    if (name.starts_with("Rune[")) {
      keys.push_back(textKey(name.substr(5, 1)));
    } else {
      keys.push_back(named(name));
    }
    return keys;
  }

  std::mt19937 rng_;
};

std::vector<int64_t> lineStartsOf(const std::string& text) {
  std::vector<int64_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(static_cast<int64_t>(i) + 1);
  }
  return starts;
}

void checkBuffer(const buffer::Buffer& b, const std::string& what) {
  SCOPED_TRACE(what);
  const auto& cursors = b.CM.Cursors;
  ASSERT_FALSE(cursors.empty());
  ASSERT_GE(b.CM.PrimaryIdx, 0);
  ASSERT_LT(b.CM.PrimaryIdx, static_cast<int64_t>(cursors.size()));
  const int64_t len = buffer::Len(b);
  for (size_t i = 0; i < cursors.size(); ++i) {
    ASSERT_GE(cursors[i].Offset.value(), 0);
    ASSERT_LE(cursors[i].Offset.value(), len);
    if (i > 0) {
      ASSERT_LT(cursors[i - 1].Offset, cursors[i].Offset) << "cursors sorted and unique";
    }
  }
  ASSERT_EQ(b.LI.Starts(), lineStartsOf(buffer::String(b))) << "line index equals a rebuilt one";
}

void checkNode(const layout::ContainerNode& node, bool isRootChild0, size_t bufferCount, std::set<int>& seen) {
  if (const layout::ContainerBuffers* leaf = node.AsLeaf()) {
    if (leaf->Buffers.empty()) {
      ASSERT_TRUE(isRootChild0) << "only the root's first slot may hold an empty pane";
      ASSERT_EQ(leaf->ActiveIdx, 0);
      return;
    }
    ASSERT_GE(leaf->ActiveIdx, 0);
    ASSERT_LT(leaf->ActiveIdx, static_cast<int>(leaf->Buffers.size()));
    for (int idx : leaf->Buffers) {
      ASSERT_GE(idx, 1) << "buffer 0 is never shown";
      ASSERT_LT(idx, static_cast<int>(bufferCount));
      ASSERT_TRUE(seen.insert(idx).second) << "buffer " << idx << " stands in two panes";
    }
    return;
  }
  const layout::Container* c = node.AsContainer();
  ASSERT_NE(c, nullptr) << "an inner slot is empty";
  ASSERT_TRUE(c->ActiveChildIdx == 0 || c->ActiveChildIdx == 1);
  for (const auto& child : c->Children) checkNode(child, false, bufferCount, seen);
}

void checkModel(Model& m, bool allBuffers) {
  ASSERT_FALSE(m.BM.Buffers.empty());
  ASSERT_GE(m.Mode, ModeNormal);
  ASSERT_LE(m.Mode, ModeFind);
  const ActionManager& am = m.AM;
  ASSERT_EQ(am.CM.Recording, !am.CM.Recorded.empty());
  if (!am.RCM.Recording) {
    ASSERT_TRUE(am.RCM.Recorded.empty());
  }

  checkBuffer(m.BM.PaletteBuffer, "palette buffer");
  if (buffer::Buffer* current = m.BM.Current()) checkBuffer(*current, "current buffer");
  if (allBuffers) {
    for (size_t i = 0; i < m.BM.Buffers.size(); ++i) checkBuffer(m.BM.Buffers[i], "buffer " + std::to_string(i));
  }

  std::set<int> seen;
  for (const auto& [key, ws] : m.LM.Workspaces) {
    SCOPED_TRACE("workspace " + std::to_string(key));
    const layout::Container& root = ws.RootContainer;
    ASSERT_TRUE(root.Children[1].IsEmptySlot());
    ASSERT_EQ(root.ActiveChildIdx, 0);
    if (!root.Children[0].IsEmptySlot()) checkNode(root.Children[0], true, m.BM.Buffers.size(), seen);
  }
}

std::string describe(const std::deque<std::string>& recent) {
  std::ostringstream out;
  for (const std::string& k : recent) out << " [" << k << "]";
  return out.str();
}

TEST(HandleKeyInputFuzz, InvariantsHoldAfterEveryKey) {
  InTempDir inTemp;
  ForSeeds("TOVRA_FUZZ_SEED", 200, std::chrono::milliseconds(1500), [](uint32_t seed) {
    Editor e(60, 12);
    KeyGenerator gen(seed);
    std::deque<std::string> recent;
    for (int step = 0; step < 300; ++step) {
      e.clipboard.Text = std::vector<std::string>{"", "pasted", "two\nlines\n", "é😀\t"}[gen.pick(4)];
      e.clipboard.Failure.reset();
      if (gen.pick(5) == 0) e.clipboard.Failure = core::Error("no text on the clipboard");
      for (const Key& key : gen.next()) {
        recent.push_back(key.name);
        if (recent.size() > 30) recent.pop_front();
        e.send(key);
        e.m()->ShouldQuit = false;
        e.screen.Clear();
        tovra::view::Draw(e.m());
        checkModel(*e.m(), step % 50 == 0);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) {
          FAIL() << "after the keys" << describe(recent);
        }
      }
    }
  });
}

// The model's frame drawn whole on a fresh screen equals what e's screen holds.
void expectAFreshFrame(Editor& e, const std::string& after) {
  const auto size = e.screen.Size();
  platform::term::MemoryScreen fresh(size.Width, size.Height);
  e.m()->Screen = &fresh;
  tovra::view::Draw(e.m());
  e.m()->Screen = &e.screen;
  for (int y = 0; y < size.Height; ++y) {
    ASSERT_EQ(e.screen.RowText(y), fresh.RowText(y)) << "row " << y << " after " << after;
    for (int x = 0; x < size.Width; ++x)
      ASSERT_EQ(e.screen.CellStyle(x, y), fresh.CellStyle(x, y)) << x << "," << y << " after " << after;
  }
}

// A frame drawn over the last one shows what the same model draws on a
// fresh screen, through edits, scrolling, the palette, splits, buffers
// opened and closed and resizes: the rows left as they were are the rows
// that did not change.
TEST(HandleKeyInputFuzz, AFrameDrawnOverTheLastIsAFreshFrame) {
  InTempDir inTemp;
  ForSeeds("TOVRA_FUZZ_SEED", 100, std::chrono::milliseconds(1000), [](uint32_t seed) {
    Editor e(60, 12);
    KeyGenerator gen(seed);
    for (int step = 0; step < 200; ++step) {
      if (gen.pick(30) == 0) e.screen.Resize(1 + gen.pick(70), 1 + gen.pick(16), false);
      for (const Key& key : gen.next()) {
        e.send(key);
        e.m()->ShouldQuit = false;
        e.screen.Clear();
        tovra::view::Draw(e.m());
        expectAFreshFrame(e, key.name);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

// A FrameDrawer redraws only the rows it takes for changed, and the frame it
// leaves is the whole frame, after every key: through typing on one line,
// cursor moves, many cursors, scrolling, mode changes, the palette, splits,
// buffers opened and closed, resizes, and colours, the gutter, the
// diagnostic text, the message, a buffer's path and its text changed behind
// its back as a script, a save or a paste would.
TEST(HandleKeyInputFuzz, AFrameRedrawnInPartIsTheWholeFrame) {
  InTempDir inTemp;
  ForSeeds("TOVRA_FUZZ_SEED", 100, std::chrono::milliseconds(1500), [](uint32_t seed) {
    Editor e(60, 12);
    for (int line = 0; line < 40; ++line) buffer::Insert(e.current(), line % 7 == 3 ? "\t\xc3\xa9x\n" : "some text\n");
    KeyGenerator gen(seed);
    tovra::view::FrameDrawer frame;
    const std::vector<std::string> colours = {"#102030", "red", "#dddddd", "nosuchcolour", "#777777"};
    for (int step = 0; step < 200; ++step) {
      switch (gen.pick(40)) {
        case 0:
          e.screen.Resize(1 + gen.pick(70), 1 + gen.pick(16), false);
          break;
        case 1:
          e.m()->Config.Colors.CursorColor = colours[static_cast<size_t>(gen.pick(5))];
          break;
        case 2:
          e.m()->Config.Colors.MainBackground = colours[static_cast<size_t>(gen.pick(5))];
          ReloadConfig(e.m());
          break;
        case 3:
          e.m()->Config.Properties.GutterWidth = gen.pick(6);
          break;
        case 4:
          e.current().TopLine = gen.pick(50);
          break;
        case 5: {
          // The palette rows' colours.
          Colors& c = e.m()->Config.Colors;
          std::string* const strings[] = {&c.PaletteBarBackground, &c.WorkspaceForegroundActive, &c.InfoMsgForeground,
                                          &c.ErrorMsgBackground,   &c.PaletteInputBackground,    &c.CursorColorWrite};
          *strings[gen.pick(6)] = colours[static_cast<size_t>(gen.pick(5))];
          break;
        }
        case 6:
          e.m()->DebugLog = gen.pick(2) == 0 ? "" : "note " + std::to_string(gen.pick(3));
          break;
        case 7:
          // A tab's label, as a save under another name changes it.
          e.current().Path = gen.pick(2) == 0 ? "" : "named" + std::to_string(gen.pick(3)) + ".txt";
          break;
        case 8:
          // The message line, as a script's note or a failed save writes it.
          Notify(e.m(), static_cast<MessageLevel>(gen.pick(3)),
                 gen.pick(2) == 0 ? "" : "message " + std::to_string(gen.pick(3)));
          break;
        case 9: {
          // Many lines put in at the cursors, as a paste would: the text's
          // pieces then cut some lines in view.
          std::string lines;
          for (int line = 0; line < 300; ++line) lines += std::string(static_cast<size_t>(gen.pick(60)), 'p') + "\n";
          buffer::Insert(e.current(), lines);
          break;
        }
      }
      // Sometimes several keys before one frame, as when they come in one read.
      const int keys = gen.pick(4) == 0 ? 1 + gen.pick(5) : 1;
      std::string names;
      for (int k = 0; k < keys; ++k) {
        for (const Key& key : gen.next()) {
          e.send(key);
          names += " [" + key.name + "]";
        }
      }
      e.m()->ShouldQuit = false;
      frame.Draw(e.m());
      expectAFreshFrame(e, names);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

}  // namespace
}  // namespace tovra::editor
