// A repeat count must do what the same key pressed that many times does.
// Two editors get the same random keys, except that where one is given a
// count and a key ("12" then "down"), the other gets the key twelve times;
// after every such step the whole models must be equal: texts, cursors and
// whole histories of every buffer and the palette, the layout, the mode,
// the recorders and the diagnostic text. Each editor works in a temporary
// directory of its own holding the same files; the clipboards are fakes that
// hold the same text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editor/keyinput.hpp"
#include "keyinput_support.hpp"
#include "support/seeds.hpp"
#include "support/temp_dir.hpp"

namespace tovra::editor {
namespace {

namespace fs = std::filesystem;
using testing::Editor;
using testing::Key;
using testing::named;
using testing::textKey;

// A file of lines long, short, empty and not ASCII, for vertical motion.
std::string sampleFile() {
  std::string text;
  const char* lines[] = {
      "first line of text", "",   "ab", "a longer line with several words in it", "é😀 x", "\t\tindented", "z", "", "",
      "last but one",       "end"};
  for (int round = 0; round < 4; ++round) {
    for (const char* line : lines) text += std::string(line) + "\n";
  }
  return text + "no newline";
}

// A directory of its own with the sample files, removed afterwards.
class Workdir : public tovra::testing::TempDir {
 public:
  Workdir() : TempDir("count") {
    Put(path() / "f.txt", sampleFile());
    Put(path() / "g.txt", "one\ntwo\r\n\xff\xc3 three");
  }
};

// Keys that leave normal mode as it is, so pressing one again repeats its action.
const std::vector<std::vector<Key>> countedKeys = {
    {textKey("z")},
    {textKey("y")},
    {textKey("d"), textKey("d")},
    {textKey("v")},
    {named("Enter")},
    {named("Ctrl+X")},
    {named("Ctrl+L"), named("Enter")},
    {named("Left")},
    {named("Right")},
    {named("Up")},
    {named("Down")},
    {named("Shift+Left")},
    {named("Shift+Right")},
    {named("Ctrl+Left")},
    {named("Ctrl+Right")},
    {named("Ctrl+Up")},
    {named("Ctrl+Down")},
    {named("Ctrl+V")},
    {named("Ctrl+Tab")},
    {named("Ctrl+Shift+Tab")},
    {named("Ctrl+Rune[2]")},
    {named("Ctrl+Rune[1]")},
    {named("F12")},
};
// Keys that leave palette mode as it is; a count reaches them through a key
// that opens the palette and keeps the count pending.
const std::vector<Key> paletteKeys = {
    named("Left"),      named("Right"),  named("Shift+Left"), named("Shift+Right"),
    named("Backspace"), named("Ctrl+V"), named("Ctrl+Tab"),   named("Down"),
};
const std::vector<std::string> plainNames = {
    "Enter",     "Backspace", "Tab",        "Shift+Tab",  "Esc",         "Up",        "Down",         "Left",
    "Right",     "Shift+Up",  "Shift+Down", "Shift+Left", "Shift+Right", "Ctrl+Left", "Ctrl+Right",   "Ctrl+Up",
    "Ctrl+Down", "Ctrl+Tab",  "F12",        "Ctrl+L",     "Ctrl+V",      "Ctrl+X",    "Ctrl+Rune[1]", "Ctrl+Rune[2]",
};
const std::vector<std::string> plainTexts = {"a", "b", " ", "é", "w", "w", "w", "z", "y", "v", "d", "x", "\t"};
const std::vector<std::string> paletteLines = {"/e f.txt", "/e g.txt", "/buf", "/lbuf",    "/bsel 1",   "/bsel 2",
                                               "/u",       "/curdown", "/p",   "/version", "/s out.txt"};
const std::vector<std::string> clipboardTexts = {"", "ab", " ", "\t", "two\nlines\n", "é😀", "x\ny", "\xc3"};

std::string cursorsText(const std::vector<buffer::Cursor>& cursors, int64_t primary) {
  std::string out = fmt::format(" primary {}", primary);
  for (const buffer::Cursor& c : cursors) out += fmt::format(" {}/{}", c.Offset.value(), c.Goal.value());
  return out;
}

void addHistory(std::string& out, const buffer::UndoSteps& steps) {
  for (const buffer::BufferTransformation& t : steps) {
    out += "\n  step" + cursorsText(t.CursorsBefore, t.PrimaryBefore) + " ->" +
           cursorsText(t.CursorsAfter, t.PrimaryAfter);
    for (const buffer::Edit& e : t.Edits.Unpack()) {
      out += " @" + std::to_string(e.Offset) + " -'" + std::string(e.Deleted.View()) + "' +'" +
             std::string(e.Inserted.View()) + "'";
    }
  }
}

// A buffer: with `whole` its whole history, else how deep it is.
void addBuffer(std::string& out, const buffer::Buffer& b, bool whole) {
  out += "\nbuffer " + b.Path + " top " + std::to_string(b.TopLine) + " history " +
         std::to_string(b.History.done.size()) + "/" + std::to_string(b.History.undone.size()) +
         cursorsText(b.CM.Cursors, b.CM.PrimaryIdx) + "\n" + buffer::String(b);
  if (!whole) return;
  addHistory(out, b.History.done);
  out += "\n  undone:";
  addHistory(out, b.History.undone);
}

void addNode(std::string& out, const layout::ContainerNode& node) {
  if (const layout::ContainerBuffers* leaf = node.AsLeaf()) {
    out += "[tabs";
    for (int idx : leaf->Buffers) out += " " + std::to_string(idx);
    out += " active " + std::to_string(leaf->ActiveIdx) + "]";
  } else if (const layout::Container* c = node.AsContainer()) {
    out += "(split " + std::to_string(c->Split) + " active " + std::to_string(c->ActiveChildIdx) + " ";
    for (const layout::ContainerNode& child : c->Children) addNode(out, child);
    out += ")";
  } else {
    out += "-";
  }
}

// What the model holds, as one text; with `whole` every history in full
// (comparing those costs more than the keys, so it is done now and then).
std::string modelState(Model& m, bool whole) {
  const ActionManager& am = m.AM;
  std::string out = "workspaces";
  for (const auto& [number, ws] : m.LM.Workspaces) {
    out += " " + std::to_string(number) + ":";
    for (const layout::ContainerNode& child : ws.RootContainer.Children) addNode(out, child);
  }
  out += "\ncurrent " + std::to_string(m.BM.CurrentIdx) + "\npalette:";
  addBuffer(out, m.BM.PaletteBuffer, whole);
  for (const buffer::Buffer& b : m.BM.Buffers) addBuffer(out, b, whole);
  out += "\nmode " + std::to_string(m.Mode) + " quit " + std::to_string(m.ShouldQuit) + " log " + m.DebugLog;
  out += "\nactive " + std::to_string(m.LM.ActiveIdx) + " split " + std::to_string(m.LM.CurrentSplit);
  out += "\nchord " + std::to_string(am.CM.Recording);
  for (const std::string& k : am.CM.Recorded) out += " " + k;
  out += "\ncount " + std::to_string(am.RCM.Recording);
  for (const std::string& k : am.RCM.Recorded) out += " " + k;
  return out;
}

class Pair {
 public:
  Model& counted() { return *counted_.m(); }

  void clipboard(const std::string& text) { counted_.clipboard.Text = written_.clipboard.Text = text; }

  // The same keys to both.
  void both(const std::vector<Key>& keys) {
    feed(counted_, countedDir_, keys);
    feed(written_, writtenDir_, keys);
  }

  // `count` then `keys` to one, `keys` count times to the other.
  void counted(int64_t count, const std::vector<Key>& before, const std::vector<Key>& keys) {
    std::vector<Key> withCount;
    for (char digit : std::to_string(count)) withCount.push_back(textKey(std::string(1, digit)));
    withCount.insert(withCount.end(), before.begin(), before.end());
    withCount.insert(withCount.end(), keys.begin(), keys.end());
    feed(counted_, countedDir_, withCount);
    std::vector<Key> writtenOut = before;
    for (int64_t i = 0; i < count; ++i) writtenOut.insert(writtenOut.end(), keys.begin(), keys.end());
    feed(written_, writtenDir_, writtenOut);
  }

  std::string difference(bool whole) {
    const std::string a = modelState(*counted_.m(), whole);
    const std::string b = modelState(*written_.m(), whole);
    counted_.m()->ShouldQuit = written_.m()->ShouldQuit = false;
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t from = at > 200 ? at - 200 : 0;
    return "counted:\n" + a.substr(from, 400) + "\nwritten out:\n" + b.substr(from, 400);
  }

 private:
  static void feed(Editor& e, const Workdir& dir, const std::vector<Key>& keys) {
    fs::current_path(dir.path());
    for (const Key& k : keys) e.send(k);
  }

  Editor counted_, written_;
  Workdir countedDir_, writtenDir_;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <class T>
  const T& any(const std::vector<T>& v) {
    return v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
  }

  int64_t count() {
    const int roll = pick(20);
    if (roll == 0) return 0;
    if (roll < 17) return 1 + pick(12);
    return 13 + pick(300);
  }

  std::vector<Key> plain() {
    const int roll = pick(100);
    if (roll < 6) {
      std::vector<Key> keys{textKey("q"), named("Backspace")};  // an empty palette, from normal mode
      for (char ch : any(paletteLines)) keys.push_back(textKey(std::string(1, ch)));
      keys.push_back(named("Enter"));
      return keys;
    }
    if (roll < 55) return {textKey(any(plainTexts))};
    return {named(any(plainNames))};
  }

 private:
  std::mt19937 rng_;
};

bool idleInNormalMode(Model& m) { return m.Mode == ModeNormal && !m.AM.CM.Recording && !m.AM.RCM.Recording; }

TEST(RepeatCount, EqualsTheKeyPressedThatManyTimes) {
  const fs::path home = fs::current_path();
  tovra::testing::ForSeeds("TOVRA_COUNT_SEED", 500, std::chrono::seconds(3), [&](uint32_t seed) {
    Pair pair;
    Generator gen(seed);
    std::string trail;
    if (gen.pick(2) == 0)
      pair.both({textKey("q"), textKey("e"), textKey(" "), textKey("f"), textKey("."), textKey("t"), textKey("x"),
                 textKey("t"), named("Enter")});
    for (int step = 0; step < 120; ++step) {
      pair.clipboard(gen.any(clipboardTexts));
      if (idleInNormalMode(pair.counted()) && gen.pick(3) > 0) {
        const int64_t n = gen.count();
        if (gen.pick(6) == 0) {
          const Key& key = gen.any(paletteKeys);
          pair.counted(n, {named("Ctrl+Q")}, {key});
          trail += " [" + std::to_string(n) + " Ctrl+Q " + key.name + "]";
        } else {
          const std::vector<Key>& keys = gen.any(countedKeys);
          pair.counted(n, {}, keys);
          trail += " [" + std::to_string(n);
          for (const Key& k : keys) trail += " " + k.name;
          trail += "]";
        }
      } else {
        const std::vector<Key> keys = gen.plain();
        pair.both(keys);
        for (const Key& k : keys) trail += " " + k.name;
      }
      const std::string difference = pair.difference(step % 30 == 29);
      if (!difference.empty()) {
        fs::current_path(home);
        FAIL() << "seed " << seed << " (rerun with TOVRA_COUNT_SEED=" << seed << "), after the keys" << trail << "\n"
               << difference;
      }
    }
  });
  fs::current_path(home);
}

}  // namespace
}  // namespace tovra::editor
