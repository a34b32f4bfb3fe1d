// Recovery copies on a real file system: which buffers get one, their names,
// modes and bytes, and what a failure leaves.
#include "app/recovery.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "buffer/buffer.hpp"
#include "buffer/edit.hpp"
#include "support/positions.hpp"
#include "support/temp_dir.hpp"

namespace tovra::app {

using tovra::buffer::At;
namespace {

namespace fs = std::filesystem;

using tovra::testing::TempDir;
using tovra::testing::TempHome;

// Every byte value, over many leaves of the text store.
std::string allBytes(size_t size) {
  std::string text(size, '\0');
  // Multiplying by 7, an odd number, takes 256 neighbouring bytes through the values without a
  // short cycle, and i / 251 shifts the pattern as it goes on: byte 0 is 0 but byte 256 is 1793 &
  // 0xff = 1. A block that is dropped, doubled or swapped therefore shows up in a comparison.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return text;
}

// A buffer as after reading `text` from `path`.
buffer::Buffer readFrom(const std::string& path, std::string text) {
  buffer::Buffer b = buffer::NewBuffer();
  buffer::InstallText(b, buffer::LoadText(std::move(text)));
  b.Path = path;
  // Must come after the text is installed: it makes this text count as saved, so a buffer from
  // here gets a copy only once a test edits it.
  buffer::MarkInFile(b);
  return b;
}

buffer::Buffer typed(const std::string& text) {
  buffer::Buffer b = buffer::NewBuffer();
  // There is no path and no MarkInFile here, so the text counts as unsaved from the start.
  buffer::Insert(b, text);
  return b;
}

class Recovery : public ::testing::Test {
 protected:
  TempDir tmp{"recovery"};
  // Refers into tmp, and folder is built from it, so the three members must stay declared in this
  // order.
  const fs::path& dir = tmp.path();
  std::string folder = (dir / "state/tovra/recovery").string();
};

TEST_F(Recovery, EveryBufferWithUnsavedTextIsCopiedWholeAndPrivately) {
  const std::string big = allBytes(5 << 20);
  buffer::BufferManager bm;
  bm.Buffers.push_back(buffer::NewBuffer());                          // 0: empty, no file
  bm.Buffers.push_back(readFrom("/work/notes.txt", "as on disk\n"));  // 1: unchanged
  bm.Buffers.push_back(readFrom("/work/notes.txt", big));             // 2: changed below
  bm.Buffers.push_back(typed(big));                                   // 3: text, no file
  bm.Buffers.push_back(readFrom("/elsewhere/notes.txt", "x"));        // 4: same name, changed
  bm.Buffers.push_back(readFrom("dir/.hidden\x1b[2J\n", "y"));        // 5: a name to tidy
  bm.Buffers.push_back(readFrom("dir/", "z"));                        // 6: no name at all
  // Puts the edit 1 MiB into the text; the other edits go in at offset 0, which is why "x" becomes
  // "yx" below.
  bm.Buffers[2].CM.Cursors = {At(1 << 20, 0)};
  buffer::Insert(bm.Buffers[2], "inserted");
  buffer::Insert(bm.Buffers[4], "y");
  buffer::Insert(bm.Buffers[5], "z");
  buffer::Insert(bm.Buffers[6], "0");
  const std::string changedBig = buffer::String(bm.Buffers[2]);

  // Under this mask, files and folders made with the usual default modes would be readable by
  // others, so the 0600 and 0700 checks below show that the modes are set on purpose.
  umask(022);
  std::vector<RecoveryCopy> copies = WriteRecoveryCopies(bm, folder);

  // Buffers 0 and 1 have nothing unsaved, so copies[i] belongs to buffer i + 2. The loop indexes
  // expected by the same i, so a wrong count has to stop the test here.
  ASSERT_EQ(copies.size(), 5u);
  const std::string stamp = "\\." + std::to_string(getpid()) + "\\.\\d{8}T\\d{6}Z";
  // In buffer order; name is a regular expression. The second notes.txt gets "-2" because both
  // copies land in one folder. In the name to tidy, the leading dot goes and the escape and
  // newline bytes become underscores, while a path without a file name falls back to the buffer's
  // index.
  struct Expected {
    std::string buffer, name, text;
  } expected[] = {
      {"\"/work/notes.txt\"", "notes\\.txt" + stamp, changedBig},
      {"buffer 3", "buffer-3" + stamp, big},
      {"\"/elsewhere/notes.txt\"", "notes\\.txt" + stamp + "-2", "yx"},
      {"\"dir/.hidden\\x1b[2J\\n\"", "hidden_\\[2J_" + stamp, "zy"},
      {"\"dir/\"", "buffer-6" + stamp, "0z"},
  };
  auto files = TempDir::GetAll(folder);
  EXPECT_EQ(files.size(), 5u);
  for (size_t i = 0; i < copies.size(); ++i) {
    const RecoveryCopy& copy = copies[i];
    EXPECT_EQ(copy.Buffer, expected[i].buffer);
    EXPECT_FALSE(copy.Failure.has_value()) << copy.Failure->Message();
    fs::path path(copy.Path);
    EXPECT_EQ(path.parent_path().string(), folder);
    std::string name = path.filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(expected[i].name))) << name << " vs " << expected[i].name;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes. A missing file reads
    // as an empty string from the map and fails too.
    EXPECT_TRUE(files[name] == expected[i].text) << name;
    struct stat st {};
    ASSERT_EQ(stat(copy.Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The report names each buffer and its copy, control bytes escaped.
  std::string report = RecoveryReport(copies);
  EXPECT_NE(report.find("tovra: the unsaved text of buffer 3 is kept in \"" + copies[1].Path + "\"\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  // One line per copy: the newline in buffer 5's path would make a sixth if it were printed raw.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 5);
}

TEST_F(Recovery, NothingUnsavedWritesNothing) {
  buffer::BufferManager bm;
  bm.Buffers.push_back(buffer::NewBuffer());
  bm.Buffers.push_back(readFrom("/work/a.txt", "same"));
  EXPECT_TRUE(WriteRecoveryCopies(bm, folder).empty());
  EXPECT_FALSE(fs::exists(folder)) << "no folder is made for nothing";
}

TEST_F(Recovery, AnExistingFolderIsNarrowedToTheUser) {
  fs::create_directories(folder);
  // Mode 0755, set explicitly so that the umask plays no part.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  buffer::BufferManager bm;
  bm.Buffers.push_back(typed("text"));
  auto copies = WriteRecoveryCopies(bm, folder);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_FALSE(copies[0].Failure.has_value());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(Recovery, AFolderThatCannotBeMadeFailsEveryCopy) {
  // A file where a folder of the path should be.
  std::ofstream(dir / "state") << "in the way";
  buffer::BufferManager bm;
  bm.Buffers.push_back(typed("one"));
  bm.Buffers.push_back(readFrom("b.txt", "two"));
  // readFrom marks its text as saved, so without this edit the buffer would have no entry in
  // copies.
  buffer::Insert(bm.Buffers[1], "!");
  auto copies = WriteRecoveryCopies(bm, folder);
  ASSERT_EQ(copies.size(), 2u);
  for (const RecoveryCopy& copy : copies) {
    ASSERT_TRUE(copy.Failure.has_value());
    EXPECT_EQ(copy.Failure->Message(), "Not a directory");
    EXPECT_EQ(copy.Path, "");
  }
  EXPECT_EQ(RecoveryReport(copies),
            "tovra: could not keep the unsaved text of buffer 0: Not a directory\n"
            "tovra: could not keep the unsaved text of \"b.txt\": Not a directory\n");
}

TEST_F(Recovery, ACopyCutShortKeepsWhatWasWrittenUnderAnotherName) {
  // A file size limit stands in for a full disk; the child ignores SIGXFSZ
  // as the editor does, so the write fails with EFBIG.
  const std::string text = allBytes(3 << 20);
  // The file size limit and the ignored signal apply to a whole process, so they are set in a
  // child and the other tests keep running without them.
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    buffer::BufferManager bm;
    bm.Buffers.push_back(typed(text));
    auto copies = WriteRecoveryCopies(bm, folder);
    // Failed expectations in the child would not reach the parent's test result, so everything is
    // folded into one exit status.
    bool ok = copies.size() == 1 && copies[0].Failure && copies[0].Failure->Message() == "File too large" &&
              copies[0].Path.ends_with(".incomplete") &&
              RecoveryReport(copies).find("could not keep all the unsaved text of buffer 0 (File too large)") !=
                  std::string::npos;
    // Leaves at once, so the child neither goes on to run the remaining tests nor removes the
    // temporary folder the parent still reads.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto files = TempDir::GetAll(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files.begin()->first.ends_with(".incomplete"));
  // The bytes up to the limit, 1 MiB of the 3 MiB, must survive unchanged.
  EXPECT_TRUE(files.begin()->second == text.substr(0, 1 << 20));
}

// The way out writes the copies while the editor still has the terminal,
// then gives it back, then reports on standard error.
TEST_F(Recovery, KeepingTheTextComesBeforeTheTerminalIsGivenBack) {
  // KeepUnsavedText is given no folder, so the home has to be replaced before it is called.
  const TempHome home;
  buffer::BufferManager bm;
  bm.Buffers.push_back(typed("kept"));
  const fs::path recovery = home.path() / ".local/state/tovra/recovery";
  std::map<std::string, std::string> whenGivenBack;
  ::testing::internal::CaptureStderr();
  // The callback stands for giving back the terminal and records the folder at that moment; were
  // the copies written later, the map would be empty.
  KeepUnsavedText(bm, "ended by SIGHUP", [&] { whenGivenBack = TempDir::GetAll(recovery); });
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(whenGivenBack.size(), 1u);
  EXPECT_EQ(whenGivenBack.begin()->second, "kept");
  EXPECT_EQ(err, "tovra: ended by SIGHUP\ntovra: the unsaved text of buffer 0 is kept in \"" +
                     (recovery / whenGivenBack.begin()->first).string() + "\"\n");
}

}  // namespace
}  // namespace tovra::app
