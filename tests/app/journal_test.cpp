// Journals of real buffers on a real file system: what a journal on disk
// rebuilds at any moment is the buffer's text, whatever edits made it; a
// save ends it, a closed buffer becomes a copy, a file that changed keeps
// its journal aside; old state goes.
#include "app/journals.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "app/journal_recovery.hpp"
#include "buffer/buffer.hpp"
#include "buffer/edit.hpp"
#include "buffer/repeat.hpp"
#include "core/checksum.hpp"
#include "platform/file/file.hpp"
#include "platform/file/private_files.hpp"
#include "support/seeds.hpp"
#include "support/temp_dir.hpp"

namespace tovra::app {
namespace {

namespace fs = std::filesystem;
using tovra::testing::TempDir;

class JournalsTest : public ::testing::Test {
 protected:
  TempDir tmp{"journals"};
  std::string journals = tmp.Path("state/journal");
  std::string recovery = tmp.Path("state/recovery");
  buffer::BufferManager bm;

  std::unique_ptr<Journals> make(int64_t inlineUpTo = int64_t{64} << 20) {
    Journals::Options o;
    o.JournalFolder = journals;
    o.RecoveryFolder = recovery;
    o.Writer.gather = std::chrono::milliseconds(1);
    o.InlineUpTo = inlineUpTo;
    return std::make_unique<Journals>(std::move(o));
  }

  // The journals as they are on disk now, as a kill would leave them,
  // turned into copies: the copies by name.
  std::map<std::string, std::string> recoverNow(Journals& j, StartUpRecovery* found = nullptr) {
    j.Flush();
    const std::string crashed = tmp.Path("crashed");
    fs::remove_all(crashed);
    fs::remove_all(recovery);
    fs::create_directories(crashed);
    std::error_code none;
    for (const auto& e : fs::directory_iterator(journals, none)) fs::copy(e.path(), crashed / e.path().filename());
    StartUpRecovery r = RecoverJournals(crashed, recovery);
    if (found) *found = r;
    return TempDir::GetAll(recovery);
  }

  // A buffer as EditFile leaves it after reading `path`.
  buffer::Buffer readFile(const std::string& path, const std::string& text) {
    TempDir::Put(path, text);
    buffer::Buffer b = buffer::NewBuffer();
    buffer::InstallText(b, buffer::LoadText(std::string(text)));
    b.Path = path;
    auto id = platform::file::IdentityOf(path);
    b.OnDisk = {true, id->device, id->inode, id->size, id->modifiedNs};
    b.FileChecksumKnown = true;
    b.FileChecksum = core::TextChecksum(text);
    buffer::MarkInFile(b);
    return b;
  }
};

// The name part of a copy's name: "buffer-1" or the file's name.
std::string copyOf(const std::map<std::string, std::string>& copies, const std::string& start) {
  for (const auto& [name, text] : copies)
    if (name.starts_with(start + ".")) return text;
  return "<no copy of " + start + ">";
}

TEST_F(JournalsTest, AJournalRebuildsTheTextAfterAnyEdits) {
  tovra::testing::ForSeeds("TOVRA_JOURNALS_SEED", 30, std::chrono::milliseconds(4000), [&](uint32_t seed) {
    std::mt19937 rng(seed);
    fs::remove_all(journals);
    bm = {};
    bm.Buffers.push_back(buffer::NewBuffer());
    bm.Buffers.push_back(readFile(tmp.Path("notes.txt"), "a file's text\nover two lines\n"));
    auto j = make();
    const char* pieces[] = {"x", "é", "\n", "typed ", "ab\ncd", "\t"};
    for (int step = 0; step < 120; ++step) {
      buffer::Buffer& b = bm.Buffers[rng() % 2];
      switch (rng() % 8) {
        case 0:
        case 1:
          buffer::Insert(b, pieces[rng() % 6]);
          break;
        case 2:
          buffer::Delete(b);
          break;
        case 3:
          buffer::MoveHorizTimes(b, rng() % 2 ? 1 : -1, 1 + rng() % 5);
          break;
        case 4:
          buffer::AddCursorVert(b, rng() % 2 ? 1 : -1);
          break;
        case 5:
          buffer::Undo(b);
          break;
        case 6:
          buffer::Redo(b);
          break;
        default:
          buffer::InsertTimes(b, pieces[rng() % 6], 1 + rng() % 4);
      }
      j->Reconcile(bm);
      if (step % 40 == 39) {
        auto copies = recoverNow(*j);
        for (size_t i = 0; i < 2; ++i) {
          const buffer::Buffer& bb = bm.Buffers[i];
          if (!buffer::HasUnsavedText(bb)) continue;
          EXPECT_EQ(copyOf(copies, i == 0 ? "buffer-0" : "notes.txt"), buffer::String(bb)) << "step " << step;
        }
      }
    }
    j->Quit(bm);
  });
}

TEST_F(JournalsTest, ASaveEndsTheJournalAndAQuitKeepsAnUnsavedOne) {
  bm.Buffers.push_back(readFile(tmp.Path("saved.txt"), "old\n"));
  bm.Buffers.push_back(buffer::NewBuffer());
  auto j = make();
  j->Reconcile(bm);
  buffer::Insert(bm.Buffers[0], "new ");
  buffer::Insert(bm.Buffers[1], "never saved");
  j->Reconcile(bm);
  j->Flush();
  EXPECT_EQ(TempDir::GetAll(journals).size(), 2u);
  buffer::MarkInFile(bm.Buffers[0]);  // as a save leaves it
  j->Reconcile(bm);
  j->Flush();
  EXPECT_EQ(TempDir::GetAll(journals).size(), 1u);
  j->Quit(bm);
  j.reset();
  // Kept on purpose: a copy at the next start, without a word.
  StartUpRecovery found = RecoverJournals(journals, recovery);
  EXPECT_EQ(found.Announced, 0);
  EXPECT_EQ(copyOf(TempDir::GetAll(recovery), "buffer-1"), "never saved");
  EXPECT_TRUE(TempDir::GetAll(journals).empty());
}

// Typing keys after keys, each followed by a look, keeps the journal; each
// way its text comes to need none ends it at the next look.
TEST_F(JournalsTest, AJournalEndsWhenItsTextNeedsNoneAnyMore) {
  struct Case {
    const char* name;
    bool named;
    std::function<void(buffer::Buffer&)> settle;
  };
  const std::string elsewhere = tmp.Path("elsewhere.txt");
  const Case cases[] = {
      {"saved", true, [](buffer::Buffer& b) { buffer::MarkInFile(b); }},
      {"saved under another name", true,
       [&](buffer::Buffer& b) {
         b.Path = elsewhere;
         buffer::MarkInFile(b);
       }},
      {"emptied without a file", false,
       [](buffer::Buffer& b) {
         for (int k = 0; k < 8; ++k) buffer::Delete(b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bm.Buffers.clear();
    bm.Buffers.push_back(c.named ? readFile(tmp.Path("text.txt"), "text\n") : buffer::NewBuffer());
    auto j = make();
    j->Reconcile(bm);
    for (char key : std::string("typed")) {
      buffer::Insert(bm.Buffers[0], std::string(1, key));
      j->Reconcile(bm);
    }
    j->Flush();
    EXPECT_EQ(TempDir::GetAll(journals).size(), 1u);
    c.settle(bm.Buffers[0]);
    j->Reconcile(bm);
    j->Flush();
    EXPECT_TRUE(TempDir::GetAll(journals).empty());
    j->Quit(bm);
  }
}

// What a journal's header says of its buffer is what the buffer was just
// before the journal started, however many looks ago it last changed.
TEST_F(JournalsTest, AJournalNamesTheFileItsBufferHadWhenItStarted) {
  bm.Buffers.push_back(readFile(tmp.Path("first.txt"), "text\n"));
  auto j = make();
  for (int look = 0; look < 3; ++look) j->Reconcile(bm);
  bm.Buffers[0].Path = tmp.Path("second.txt");
  buffer::MarkInFile(bm.Buffers[0]);
  for (int look = 0; look < 3; ++look) j->Reconcile(bm);
  buffer::Insert(bm.Buffers[0], "more ");
  j->Reconcile(bm);
  EXPECT_EQ(copyOf(recoverNow(*j), "second.txt"), "more text\n");
  j->Quit(bm);
}

TEST_F(JournalsTest, AClosedBufferBecomesACopyAtOnce) {
  bm.Buffers.push_back(buffer::NewBuffer());
  bm.Buffers.push_back(buffer::NewBuffer());
  auto j = make();
  j->Reconcile(bm);
  buffer::Insert(bm.Buffers[1], "closed unsaved");
  j->Reconcile(bm);
  bm.Buffers.erase(bm.Buffers.begin() + 1);
  j->Reconcile(bm);
  j->Flush();
  j.reset();  // waits for the copy being made
  EXPECT_EQ(copyOf(TempDir::GetAll(recovery), "buffer-1"), "closed unsaved");
  EXPECT_TRUE(TempDir::GetAll(journals).empty());
}

TEST_F(JournalsTest, ALargeFileIsReplayedOnlyWhileItIsWhatItWas) {
  const std::string path = tmp.Path("large.txt");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  bm.Buffers.push_back(readFile(path, text));
  auto j = make(/*inlineUpTo=*/1024);
  j->Reconcile(bm);
  buffer::Insert(bm.Buffers[0], "changed ");
  j->Reconcile(bm);
  j->Flush();
  // The journal holds the changes, not the file's text.
  ASSERT_EQ(TempDir::GetAll(journals).size(), 1u);
  EXPECT_LT(TempDir::GetAll(journals).begin()->second.size(), 1024u);
  StartUpRecovery found;
  EXPECT_EQ(copyOf(recoverNow(*j, &found), "large.txt"), buffer::String(bm.Buffers[0]));
  EXPECT_EQ(found.Announced, 1);
  TempDir::Put(path, text + "written by another program\n");
  auto copies = recoverNow(*j, &found);
  EXPECT_EQ(found.Announced, 0);
  EXPECT_EQ(found.Aside, 1);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies.begin()->first.ends_with(".journal"));
  EXPECT_NE(RecoveryMessage(found, "").find("kept in"), std::string::npos);
}

TEST_F(JournalsTest, AJournalGrownPastFourTimesItsTextIsRewritten) {
  bm.Buffers.push_back(buffer::NewBuffer());
  auto j = make();
  buffer::Insert(bm.Buffers[0], "a short text");
  j->Reconcile(bm);
  // Edits apart from each other, so that none joins the one before.
  for (int i = 0; i < 20000; ++i) {
    buffer::Insert(bm.Buffers[0], "z");
    buffer::MoveHorizTimes(bm.Buffers[0], -1, 2);
    buffer::Delete(bm.Buffers[0]);
    buffer::MoveHorizTimes(bm.Buffers[0], 1, 3);
    j->Reconcile(bm);
  }
  j->Flush();
  auto files = TempDir::GetAll(journals);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_LT(files.begin()->second.size(), 4u * std::max<size_t>(64 << 10, buffer::String(bm.Buffers[0]).size()) + 4096);
  EXPECT_EQ(copyOf(recoverNow(*j), "buffer-0"), buffer::String(bm.Buffers[0]));
}

TEST_F(JournalsTest, OldAndExcessStateGoesButALivingJournalStays) {
  fs::create_directories(recovery);
  fs::create_directories(journals);
  auto put = [](const std::string& path, size_t size, int daysOld) {
    TempDir::Put(path, std::string(size, 'x'));
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * daysOld);
    fs::last_write_time(path, when);
  };
  put(recovery + "/old-copy", 10, 15);
  put(recovery + "/oldest-within", 600, 3);
  put(recovery + "/newer", 600, 1);
  put(journals + "/gone.journal", 10, 20);
  put(journals + "/living.journal", 10, 20);
  int fd = ::open((journals + "/living.journal").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  RemoveOldState(journals, recovery, std::chrono::hours(24 * 14), 1000);
  ::close(fd);
  EXPECT_FALSE(fs::exists(recovery + "/old-copy"));
  EXPECT_FALSE(fs::exists(recovery + "/oldest-within"));  // beyond the total, the oldest goes
  EXPECT_TRUE(fs::exists(recovery + "/newer"));
  EXPECT_FALSE(fs::exists(journals + "/gone.journal"));
  EXPECT_TRUE(fs::exists(journals + "/living.journal"));
}

TEST_F(JournalsTest, AFolderOthersOwnOrMayWriteIsRefused) {
  for (const bool foreign : {false, true}) {
    fs::remove_all(tmp.Path("state"));
    fs::create_directories(journals);
    ::chmod(journals.c_str(), 0777);
    // Only root can give a folder away.
    if (foreign && ::chown(journals.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the folder away";
    auto opened = platform::file::OpenPrivateFolder(journals);
    if (!foreign) {
      // One of the user's own is made private instead.
      ASSERT_TRUE(opened);
      ::close(*opened);
      EXPECT_EQ(fs::status(journals).permissions() & fs::perms::all, fs::perms::owner_all);
      continue;
    }
    EXPECT_FALSE(opened) << "a folder of another user's is refused";
    if (opened) ::close(*opened);
    bm = {};
    bm.Buffers.push_back(buffer::NewBuffer());
    auto j = make();
    buffer::Insert(bm.Buffers[0], "typed");
    j->Reconcile(bm);
    j->Flush();
    EXPECT_TRUE(j->TakeNews());
    EXPECT_TRUE(TempDir::GetAll(journals).empty());
    j->Quit(bm);
  }
}

}  // namespace
}  // namespace tovra::app
