// Save, edit, version and paste, through the keys and the palette, with
// their messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "editor/keyinput_support.hpp"
#include "editor/palette.hpp"
#include "support/positions.hpp"
#include "support/temp_dir.hpp"

using namespace tovra;
using namespace tovra::editor;
using tovra::editor::testing::Editor;
namespace fs = std::filesystem;

namespace {

// Drives a whole editor through key presses or palette lines, then compares its message, mode and
// text, and the files on disk, with what is expected. The fixture is itself a temporary folder, so
// the paths a test builds stay inside it and its helpers write and read the files there directly.
// A command line is placed in the palette and entered, and the reply lands in that same palette;
// where a command says nothing, the line itself is still there to compare. Tests that loop over
// cases mostly build a new editor for each, because path, history and mode would otherwise carry
// over, while the folder is shared by all cases of one test.
class FileActions : public ::testing::Test, protected tovra::testing::TempDir {
 protected:
  FileActions() : TempDir("actions") {}
  const fs::path& dir_ = path();

  // Runs a palette command line as typed and entered.
  static void Command(Editor& e, std::string_view line) {
    // Setting the mode directly lets a test run a command from whatever mode the keys before it
    // left, and Enter is then dispatched as a palette key.
    e.m()->Mode = ModePalette;
    WriteMessage(e.m(), line);
    e.press("<Enter>");
  }

  Editor e;
};

// Covers CRLF, a tab, two bytes that are not valid UTF-8 (0xff, and 0xc3 followed by a space), and
// characters of two and three bytes. The spaces after the escapes also matter to the compiler,
// since a hex escape takes in every hex digit that follows it.
const std::string tricky = std::string("crlf\r\n\ttabbed\n\xff\xc3 invalid, \xc3\xa9 \xe2\x82\xac\n");

}  // namespace

TEST_F(FileActions, SaveWithoutAnyNameIsAnError) {
  // The second case starts in write mode: a failed save drops back to normal mode, while a
  // successful one keeps the mode.
  for (const char* keys : {"<Ctrl+S>", "w <Ctrl+S>"}) {
    Editor ed;
    ed.press(keys);
    EXPECT_EQ(ed.m()->Mode, ModeNormal) << keys;
    EXPECT_EQ(ed.palette(), "tovra.error:Missing filename argument for save") << keys;
  }
  // With two blanks in "/save  a.txt" the first argument is the empty word between them and a.txt
  // is only the second, so it is not taken as the path.
  for (const char* line : {"/s", "/save ", "/save  a.txt"}) {  // an empty first word is no name
    Editor ed;
    Command(ed, line);
    EXPECT_EQ(ed.palette(), "tovra.error:Missing filename argument for save") << line;
    EXPECT_EQ(ed.current().Path, "") << line;
  }
}

TEST_F(FileActions, SaveByShiftSaveNamesTheBuffer) {
  std::string p = Path("notes.txt");
  e.press("<Ctrl+Shift+S>");
  EXPECT_EQ(e.palette(), "/s ");
  // The path goes straight into the palette buffer behind the "/s " that the key left there, which
  // avoids spelling it out as key names.
  buffer::Insert(e.m()->BM.PaletteBuffer, p);
  e.press("<Enter>");
  EXPECT_EQ(e.current().Path, p);
  EXPECT_EQ(e.palette(), "tovra.info:Wrote 0 bytes to \"" + p + "\"");
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(Get(p), "");

  // Later saves reuse the path; a save that succeeds keeps the mode.
  e.press("w h é <Enter> <Ctrl+S>");
  EXPECT_EQ(e.m()->Mode, ModeWrite);
  // The count is in bytes: h is 1, é is 2 and the line break is 1, which makes 4.
  EXPECT_EQ(e.palette(), "tovra.info:Wrote 4 bytes to \"" + p + "\"");
  EXPECT_EQ(Get(p), "hé\n");

  // Extra words are ignored; a new name replaces the path.
  std::string other = Path("other.txt");
  // The upper-case name also shows that commands are matched without regard to case.
  Command(e, "/SAVE " + other + " ignored");
  EXPECT_EQ(e.current().Path, other);
  EXPECT_EQ(Get(other), "hé\n");
}

TEST_F(FileActions, SaveFailureKeepsTheNewPathAndTheOldFile) {
  Put(Path("plain"), "keep me");
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {Path("missing/notes.txt"), "No such file or directory"},
      {Path("plain/notes.txt"), "Not a directory"},
  };
  for (const Case& c : cases) {
    Editor ed;
    ed.press("w t e x t");
    Command(ed, "/save " + c.path);
    EXPECT_EQ(ed.m()->Mode, ModeNormal);
    EXPECT_EQ(ed.palette(), "tovra.error:Could not save to file \"" + c.path + "\": " + c.reason);
    // The buffer takes the new path even though the write failed; the retry at the end of this
    // test depends on that.
    EXPECT_EQ(ed.current().Path, c.path);
  }
  EXPECT_EQ(Get(Path("plain")), "keep me");

  // The next ctrl+s tries the same path again.
  Editor ed;
  ed.press("w x");
  // This save fails because the folder does not exist yet. Once it is created, a bare ctrl+s
  // succeeds with the path remembered from here.
  Command(ed, "/s " + Path("later/x.txt"));
  fs::create_directory(dir_ / "later");
  ed.press("<Ctrl+S>");
  EXPECT_EQ(ed.palette(), "tovra.info:Wrote 1 bytes to \"" + Path("later/x.txt") + "\"");
}

TEST_F(FileActions, EditFailuresLeaveTheBufferAlone) {
  // A plain blocking open of a fifo for reading waits for a writer, and there is none here, so the
  // edit must be refused without hanging.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"/e", "tovra.error:Did not specify path for edit"},
      {"/edit", "tovra.error:Did not specify path for edit"},
      {"/e ", "tovra.error:Could not edit file \"\": No such file or directory"},
      {"/e " + Path("nothing"),
       "tovra.error:Could not edit file \"" + Path("nothing") + "\": No such file or directory"},
      {"/e " + dir_.string(), "tovra.error:Could not edit file \"" + dir_.string() + "\": Is a directory"},
      {"/e " + Path("fifo"), "tovra.error:Could not edit file \"" + Path("fifo") + "\": Not a regular file"},
  };
  // "/e" has no argument and gets its own message, while "/e " has an empty one that is tried as a
  // path and fails like a missing file.
  for (const Case& c : cases) {
    Editor ed;
    ed.press("w k e p t");
    ed.current().Path = "old.txt";
    Command(ed, c.line);
    EXPECT_EQ(ed.m()->Mode, ModeNormal) << c.line;
    EXPECT_EQ(ed.palette(), c.message) << c.line;
    EXPECT_EQ(ed.text(), "kept") << c.line;
    EXPECT_EQ(ed.current().Path, "old.txt") << c.line;
    // One undo step for each of the four typed letters; a failed edit neither adds to the history
    // nor clears it.
    EXPECT_EQ(ed.current().History.done.size(), 4u) << c.line;
  }
  // ctrl+e then enter at once: the argument is the empty word.
  e.press("<Ctrl+E> <Enter>");
  EXPECT_EQ(e.palette(), "tovra.error:Could not edit file \"\": No such file or directory");
}

TEST_F(FileActions, EditReplacesTextWithNothingToUndo) {
  std::string p = Path("in.txt");
  Put(p, "one\ntwo\nthree");
  // Leaves "abc", a line break and "d" with two cursors, so the load has text, undo steps and an
  // extra cursor to replace.
  e.press("w a b c <Enter> d <Shift+Up>");
  e.current().TopLine = 1;
  Command(e, "/edit " + p);
  EXPECT_EQ(e.text(), "one\ntwo\nthree");
  EXPECT_EQ(e.current().Path, p);
  EXPECT_EQ(e.current().CM.Cursors, (std::vector<buffer::Cursor>{buffer::At(0, 0)}));
  EXPECT_EQ(e.current().CM.PrimaryIdx, 0);
  // "one" and "two" take four bytes each with their line breaks, so the lines start at 0, 4 and 8.
  EXPECT_EQ(e.current().LI.Starts(), (std::vector<int64_t>{0, 4, 8}));
  // The scroll position set by hand before the load is kept, unlike the cursors.
  EXPECT_EQ(e.current().TopLine, 1);
  EXPECT_EQ(e.palette(), "/edit " + p);  // nothing written on success
  // z is undo in normal mode; if the old history had survived the load, this would change the
  // text.
  e.press("z");
  EXPECT_EQ(e.text(), "one\ntwo\nthree");
  // Editing goes on normally in the loaded text.
  e.press("<Down> w X");
  EXPECT_EQ(e.text(), "one\nXtwo\nthree");
}

TEST_F(FileActions, SaveThenEditGivesTheSameBytes) {
  buffer::Insert(e.current(), tricky);
  std::string p = Path("bytes.bin");
  Command(e, "/s " + p);
  EXPECT_EQ(e.palette(), "tovra.info:Wrote " + std::to_string(tricky.size()) + " bytes to \"" + p + "\"");
  EXPECT_EQ(Get(p), tricky);
  // Enter in normal mode opens a new tab, so the text compared below can only have come from the
  // file.
  e.press("<Enter>");  // a fresh buffer
  Command(e, "/e " + p);
  EXPECT_EQ(e.text(), tricky);
}

// Large texts arrive in big pieces (the reader's 1 MiB chunks, a whole
// clipboard): sizes such as 256 KiB and 1 MiB must load intact.
TEST_F(FileActions, LargeTextsLoadWhole) {
  std::string big;
  // The size goes past three whole 1 MiB chunks, so the last chunk is a partial one. The two-byte
  // character in every line means that a chunk border can also fall inside a character.
  for (int i = 0; big.size() < (size_t{3} << 20) + 123; ++i) big += "line " + std::to_string(i) + " \xc3\xa9\n";
  std::string p = Path("big.txt");
  Put(p, big);
  Command(e, "/e " + p);
  EXPECT_EQ(e.text(), big);
  // The text ends in a line break, and the empty line after it counts too.
  EXPECT_EQ(buffer::LineCount(e.current()), static_cast<int64_t>(std::count(big.begin(), big.end(), '\n')) + 1);

  for (size_t size : {size_t{1} << 18, size_t{1} << 20}) {
    Editor ed;
    ed.clipboard.Text = std::string(size, 'p');
    ed.press("v");
    EXPECT_EQ(buffer::Len(ed.current()), static_cast<int64_t>(size));
  }
}

TEST_F(FileActions, VersionMessage) {
  Command(e, "/version");
  EXPECT_EQ(e.palette(), "tovra.info:Tovra version 'dev'");
  EXPECT_EQ(e.m()->Mode, ModeNormal);
}

TEST_F(FileActions, PasteInsertsAtEveryCursor) {
  e.clipboard.Text = "hi";
  // Typing leaves "a" and "b" on two lines with a cursor after each letter, so one paste adds "hi"
  // to both.
  e.press("w a <Enter> b <Shift+Up> <F12> v");
  EXPECT_EQ(e.text(), "ahi\nbhi");
  e.press("2 v");
  EXPECT_EQ(e.text(), "ahihihi\nbhihihi");
  Command(e, "/paste");
  EXPECT_EQ(e.text(), "ahihihihi\nbhihihihi");
  EXPECT_EQ(e.m()->DebugLog, "");
  // Three pastes ran (v, 2 v and /paste), although each cursor received the text four times.
  EXPECT_EQ(e.clipboard.Reads, 3);  // a counted paste reads the clipboard once
}

TEST_F(FileActions, PasteOfNothingChangesNothing) {
  e.press("w a <F12>");
  // A message planted beforehand shows that neither an empty clipboard nor a failing one writes to
  // the palette; the failure goes to the debug log only.
  WriteMessage(e.m(), "tovra.info:earlier");
  e.clipboard.Text = "";
  e.press("v");
  EXPECT_EQ(e.text(), "a");
  EXPECT_EQ(e.current().History.done.size(), 1u);
  EXPECT_EQ(e.m()->DebugLog, "");
  EXPECT_EQ(e.clipboard.Reads, 1);

  e.clipboard.Failure = core::Error("no text in the clipboard");
  e.press("v");
  EXPECT_EQ(e.m()->DebugLog, "tovra.error:Clipboard read failed: no text in the clipboard");
  EXPECT_EQ(e.text(), "a");
  EXPECT_EQ(e.palette(), "tovra.info:earlier");
  EXPECT_EQ(e.m()->Mode, ModeNormal);
}

TEST_F(FileActions, FileChangedOnDiskIsNotOverwrittenUnasked) {
  const std::string p = Path("shared.txt");
  const std::string changed = "tovra.error:Could not save to file \"" + p +
                              "\": it changed on disk since it was read; save again to overwrite it";
  // What another program does to the file after the editor read it.
  struct Case {
    const char* name;
    std::function<void()> meddle;
  } cases[] = {
      {"written", [&] { Put(p, "theirs, longer than ours"); }},
      {"written, same size, later time",
       [&] {
         // The text has the same six bytes in length as the original, so size cannot give the
         // change away. The modification time is pushed a minute ahead because a rewrite this soon
         // might otherwise carry the same timestamp.
         Put(p, "THEIRS");
         struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
         ::utimensat(AT_FDCWD, p.c_str(), later, 0);
       }},
      {"replaced by another file",
       [&] {
         // The new file has the same content and size under the same name; what differs is the
         // file behind the name.
         Put(Path("other"), "theirs");
         fs::rename(Path("other"), p);
       }},
      {"replaced by a link",
       [&] {
         Put(Path("elsewhere"), "theirs");
         fs::remove(p);
         fs::create_symlink(Path("elsewhere"), p);
       }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, such as a link at the shared path, which the next write
    // would otherwise follow.
    for (auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    Put(p, "theirs");
    Editor ed;
    Command(ed, "/e " + p);
    ed.press("w m i n e <F12>");
    c.meddle();
    // Read after the meddling, so the check below compares with the other program's version and
    // not with the one the editor loaded.
    const std::string theirs = Get(p);
    // Entering write mode first makes the mode check meaningful: the refusal itself must return to
    // normal mode.
    ed.press("w <Ctrl+S>");
    EXPECT_EQ(ed.palette(), changed) << c.name;
    EXPECT_EQ(ed.m()->Mode, ModeNormal) << c.name;
    EXPECT_EQ(Get(p), theirs) << c.name;
    // Asked once: the next save writes.
    ed.press("<Ctrl+S>");
    // "mine" typed before the loaded "theirs" makes 10 bytes, whatever the other program wrote in
    // between.
    EXPECT_EQ(ed.palette(), "tovra.info:Wrote 10 bytes to \"" + p + "\"") << c.name;
    EXPECT_EQ(Get(p), "minetheirs") << c.name;
  }
}

TEST_F(FileActions, OwnSavesAndAVanishedFileAreNoChange) {
  const std::string p = Path("mine.txt");
  for (bool hardLinked : {false, true}) {
    for (auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    Put(p, "start");
    if (hardLinked) fs::create_hard_link(p, Path("link"));  // saved in place
    Editor ed;
    Command(ed, "/e " + p);
    // Each save must count as the last known state of the file, or the next one would be refused
    // as a change on disk. The mode stays write after a save, so b and c are typed without another
    // w.
    for (const char* keys : {"w a <Ctrl+S>", "b <Ctrl+S>", "c <Ctrl+S>"}) {
      ed.press(keys);
      EXPECT_EQ(ed.palette().rfind("tovra.info:Wrote ", 0), 0u) << keys << ": " << ed.palette();
    }
    EXPECT_EQ(Get(p), "abcstart");
    // A file deleted since is written again.
    fs::remove(p);
    ed.press("d <Ctrl+S>");
    EXPECT_EQ(ed.palette(), "tovra.info:Wrote 9 bytes to \"" + p + "\"");
    EXPECT_EQ(Get(p), "abcdstart");
  }
  // Saving under another name compares with nothing: that file is written.
  Put(Path("other.txt"), "someone else's");
  Editor ed;
  Command(ed, "/e " + p);
  // The target already exists and this editor never read it, yet the save goes through without the
  // refusal that a changed file of its own would get.
  Command(ed, "/s " + Path("other.txt"));
  EXPECT_EQ(Get(Path("other.txt")), "abcdstart");
}

TEST_F(FileActions, UnsavedTextIsTrackedFromReadToWrite) {
  Put(Path("a.txt"), "file text\n");
  Put(Path("b.txt"), "other\n");
  Editor ed;
  auto unsaved = [&] { return buffer::HasUnsavedText(ed.current()); };
  EXPECT_FALSE(unsaved()) << "an empty buffer";
  struct Step {
    std::string keys;  // a command line when it starts with "/"
    bool unsaved;
  } steps[] = {
      {"w x <F12>", true},                // typed into a buffer without a file
      {"/edit " + Path("a.txt"), false},  // read: the file holds the text
      {"w y <F12>", true},
      {"/undo", true},  // the same bytes again still count as changed
      {"/save", false},
      {"w z <F12>", true},
      {"/save " + Path("no/such/dir/c.txt"), true},  // a failed save keeps the text unsaved
      {"/save " + Path("c.txt"), false},
      {"/edit " + Path("b.txt"), false},
      {"d d", true},
      {"/edit " + Path("missing.txt"), true},  // a failed edit leaves the buffer as it was
  };
  // All steps run on one editor in this order, so each expectation builds on the state the step
  // before it left.
  for (const Step& step : steps) {
    if (step.keys.starts_with("/"))
      Command(ed, step.keys);
    else
      ed.press(step.keys);
    EXPECT_EQ(unsaved(), step.unsaved) << step.keys << " -> " << ed.palette();
  }
  // The y was undone before the first save and the z typed after it, so c.txt holds only the z
  // before the text of a.txt. Loading b.txt and deleting a line there leaves c.txt as it was.
  EXPECT_EQ(Get(Path("c.txt")), "zfile text\n");
}
