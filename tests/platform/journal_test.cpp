// The journal's bytes and its writer: what a torn, damaged or foreign
// journal still gives, and a writer whose system calls fail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/file/journal_format.hpp"
#include "platform/file/journal_writer.hpp"
#include "platform/file/system.hpp"
#include "support/seeds.hpp"
#include "support/temp_dir.hpp"

namespace tovra::platform::file {
namespace {

namespace fs = std::filesystem;
using journal::Parsed;
using Status = journal::Parsed::Status;
using tovra::testing::TempDir;

// Leaves BaseInline at its default. The tests that go on to read changes either put a Text record
// after this header or set BaseInline to false and write none.
journal::Header inlineHeader() {
  journal::Header h;
  h.Pid = 4711;
  h.Path = "/home/someone/notes.txt";
  h.BufferIndex = 2;
  return h;
}

// A header, a starting text and three change records.
struct Sample {
  std::string bytes;
  // Entry 0 is the end of the header, 1 the end of the text and 2 to 4 the ends of the change
  // records, so each entry but the last is also where the next record starts.
  std::vector<size_t> recordEnds;  // where each record ends
};

Sample sample() {
  Sample s;
  s.bytes = journal::EncodeHeader(inlineHeader());
  s.recordEnds.push_back(s.bytes.size());
  s.bytes += journal::EncodeRecord(journal::Kind::Text, "the starting text\n");
  s.recordEnds.push_back(s.bytes.size());
  // One builder for every record, each written into the room of the one
  // before, as the writer makes them.
  journal::ChangesPayload p;
  // Each round makes one record of two groups, the first with one change and the second with two.
  // Three rounds give six groups, and Groups[1] is the second group of the first record.
  for (int r = 0; r < 3; ++r) {
    p.BeginGroup(1);
    p.AddChange(4, 4, "x");
    p.BeginGroup(2);
    p.AddChange(0, 1, "A");
    p.AddChange(5, 9, "");
    std::string payload = p.Take();
    s.bytes += journal::EncodeRecord(journal::Kind::Changes, payload);
    s.recordEnds.push_back(s.bytes.size());
    // Handed back after EncodeRecord has read it, because the move gives the string away.
    p.GiveBack(std::move(payload));
  }
  return s;
}

TEST(JournalFormat, ReadsBackWhatWasWritten) {
  const Sample s = sample();
  const Parsed p = journal::Parse(s.bytes);
  EXPECT_EQ(p.State, Status::Whole);
  ASSERT_TRUE(p.Head);
  EXPECT_EQ(p.Head->Path, "/home/someone/notes.txt");
  EXPECT_EQ(p.Head->Pid, 4711u);
  EXPECT_EQ(p.BaseText, "the starting text\n");
  ASSERT_EQ(p.Groups.size(), 6u);
  EXPECT_EQ(p.Groups[1][0].Bytes, "A");
  // The change written as (5, 9, "") is a pure removal, and its end comes back as the absolute
  // offset 9, not as a length of 4.
  EXPECT_EQ(p.Groups[1][1].End, 9u);
  EXPECT_EQ(p.VerifiedBytes, s.bytes.size());
}

TEST(JournalFormat, ALastRecordCutAtAnyByteLeavesAllTheRecordsBeforeIt) {
  const Sample s = sample();
  const size_t lastStart = s.recordEnds[s.recordEnds.size() - 2];
  for (size_t cut = lastStart; cut < s.bytes.size(); ++cut) {
    const Parsed p = journal::Parse(std::string_view(s.bytes).substr(0, cut));
    // A cut exactly at lastStart leaves no partial record, just a shorter journal that is whole.
    // One byte more starts a record that cannot be finished, and that is torn.
    EXPECT_EQ(p.State, cut == lastStart ? Status::Whole : Status::Torn) << cut;
    EXPECT_EQ(p.Groups.size(), 4u) << cut;
    EXPECT_EQ(p.VerifiedBytes, lastStart) << cut;
  }
}

TEST(JournalFormat, DamageBeforeTheEndKeepsWhatVerifiedAndSaysSo) {
  const Sample s = sample();
  std::string damaged = s.bytes;
  // Flipping one bit keeps the size and leaves the third change record intact behind the damage.
  // That is what makes this Corrupt and not Torn.
  damaged[s.recordEnds[2] + 12] ^= 0x20;  // inside the second change record
  const Parsed p = journal::Parse(damaged);
  EXPECT_EQ(p.State, Status::Corrupt);
  // The two groups of the first change record. Reading stops at the damage, so the undamaged third
  // record is not given either.
  EXPECT_EQ(p.Groups.size(), 2u);
  EXPECT_EQ(p.VerifiedBytes, s.recordEnds[2]);
}

// A tail that is a long length field and little else: the frame around the
// payload it claims does not even fit.
TEST(JournalFormat, ATailOfALongLengthFieldIsTorn) {
  const Sample s = sample();
  // Read as seven bits a byte, 0x80 means that more follows and 0x01 ends the number: a tail of 6
  // bytes claims 1 << 35 and one of 10 claims 1 << 63. Adding such a length to an offset could
  // overflow, so the sum must not pass for one that fits.
  for (size_t tail = 6; tail <= 10; ++tail) {
    std::string bytes = s.bytes + std::string(tail - 1, '\x80') + '\x01';
    const Parsed p = journal::Parse(bytes);
    EXPECT_EQ(p.State, Status::Torn) << tail;
    EXPECT_EQ(p.VerifiedBytes, s.bytes.size()) << tail;
  }
}

TEST(JournalFormat, AnotherFormatOrNoJournalGivesNothing) {
  journal::Header future = inlineHeader();
  future.Format = journal::kFormat + 1;
  // The format is judged before what follows the header, so bytes that are no valid record still
  // give UnknownFormat and not Corrupt.
  const Parsed later = journal::Parse(journal::EncodeHeader(future) + "whatever comes next");
  EXPECT_EQ(later.State, Status::UnknownFormat);
  EXPECT_TRUE(later.Groups.empty());
  // The first format's line named no number.
  const std::string first = "tovra journal\n" + std::string(40, 'x');
  EXPECT_EQ(journal::Parse(first).State, Status::UnknownFormat);
  EXPECT_EQ(journal::Parse("not a journal at all").State, Status::NotAJournal);
  // A magic line cut short is not taken for a torn journal: without the full line nothing shows
  // that the file is one.
  EXPECT_EQ(journal::Parse(journal::MagicLine().substr(0, 15)).State, Status::NotAJournal);
  EXPECT_EQ(journal::Parse("").State, Status::NotAJournal);
}

// Numbers at the ends of their ranges, offsets far apart in either
// direction and long bytes read back as they were written.
TEST(JournalFormat, NumbersOfEverySizeReadBack) {
  journal::Header h = inlineHeader();
  // With no inline base the journal is whole without a Text record, so the changes can follow the
  // header directly.
  h.BaseInline = false;
  h.Pid = UINT32_MAX;
  h.BufferIndex = UINT64_MAX;
  h.File = {UINT64_MAX, 1ull << 63, INT64_MAX, INT64_MIN};
  h.BaseChecksum = 0x8000000000000001ull;
  h.BaseLength = (1ull << 35) + 127;
  const std::string longBytes(300, 'L');
  const journal::ChangeView changes[] = {
      {0, 0, ""},
      {UINT64_MAX - 1, UINT64_MAX, "z"},
      {127, 128 + 16383, longBytes},
      {1ull << 40, 1ull << 40, "é"},
      {5, 5 + (1ull << 50), ""},
  };
  journal::ChangesPayload p;
  // None of these changes continues the one before, so each Add makes a group of its own, numbers
  // 0 to 4. The Add of the whole array then becomes group 5.
  for (const journal::ChangeView& c : changes) p.Add({&c, 1});
  p.Add(changes);  // the same as one group
  const std::string bytes = journal::EncodeHeader(h) + journal::EncodeRecord(journal::Kind::Changes, p.Take());
  const Parsed parsed = journal::Parse(bytes);
  EXPECT_EQ(parsed.State, Status::Whole);
  ASSERT_TRUE(parsed.Head);
  EXPECT_EQ(parsed.Head->Pid, h.Pid);
  EXPECT_EQ(parsed.Head->BufferIndex, h.BufferIndex);
  EXPECT_EQ(parsed.Head->File, h.File);
  EXPECT_EQ(parsed.Head->BaseChecksum, h.BaseChecksum);
  EXPECT_EQ(parsed.Head->BaseLength, h.BaseLength);
  EXPECT_FALSE(parsed.Head->BaseInline);
  ASSERT_EQ(parsed.Groups.size(), std::size(changes) + 1);
  // Compares each source change with both of its copies: the sole change of group i, and change i
  // of the last group.
  for (size_t i = 0; i < std::size(changes); ++i)
    for (const journal::ChangeView& got : {parsed.Groups[i][0], parsed.Groups.back()[i]}) {
      EXPECT_EQ(got.Start, changes[i].Start) << i;
      EXPECT_EQ(got.End, changes[i].End) << i;
      EXPECT_EQ(got.Bytes, changes[i].Bytes) << i;
    }
}

TEST(JournalFormat, ATypistsKeysCostAFewBytesBesideThemselves) {
  journal::ChangesPayload p;
  const std::string typed = "some words typed in a row";
  // Each key goes in at the offset where the one before ended, as when typing without moving the
  // caret.
  for (size_t k = 0; k < typed.size(); ++k) {
    const journal::ChangeView key{1'000'000 + k, 1'000'000 + k, std::string_view(typed).substr(k, 1)};
    p.Add({&key, 1});
  }
  const std::string record = journal::EncodeRecord(journal::Kind::Changes, p.Take());
  // The count, the offset, the lengths and the record's frame.
  EXPECT_LE(record.size(), typed.size() + 14);
}

TEST(JournalFormat, TypingOnWhereItLeftOffGrowsOneChange) {
  journal::ChangesPayload p;
  p.BeginGroup(1);
  p.AddChange(10, 10, "a");
  // The "a" inserted at 10 ends at 11, so this continues it and the insertion becomes "abc", from
  // 10 to 13. Removing 12 to 13 then leaves "ab", which ends at 12.
  EXPECT_TRUE(p.ExtendInsertion(11, "bc"));
  EXPECT_TRUE(p.ExtendRemoval(12, 13));  // backspace over the "c"
  EXPECT_FALSE(p.ExtendInsertion(20, "z"));
  EXPECT_FALSE(p.ExtendRemoval(5, 11));  // reaches before what was typed
  const std::string payload = p.Take();
  const std::string bytes = journal::EncodeHeader(inlineHeader()) + journal::EncodeRecord(journal::Kind::Text, "") +
                            journal::EncodeRecord(journal::Kind::Changes, payload);
  const Parsed parsed = journal::Parse(bytes);
  // The two refused calls must leave the payload as it was: one group holding "ab" at 10.
  ASSERT_EQ(parsed.Groups.size(), 1u);
  EXPECT_EQ(parsed.Groups[0][0].Start, 10u);
  EXPECT_EQ(parsed.Groups[0][0].Bytes, "ab");
}

// Random damage of every kind: the reader never crashes, never reads past
// the bytes, and what it gives verified.
TEST(JournalFormat, FuzzedJournalsNeverCrashTheReader) {
  const Sample s = sample();
  tovra::testing::ForSeeds("TOVRA_JOURNAL_FUZZ_SEED", 3000, std::chrono::milliseconds(3000), [&](uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes = s.bytes;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The offset may equal the size, which suits a resize or an insert at the end; the
      // overwriting cases check their own room. The + 1 also avoids a modulo by zero once an
      // earlier edit has emptied the string.
      const size_t at = rng() % (bytes.size() + 1);
      switch (rng() % 4) {
        case 0:
          if (at < bytes.size()) bytes[at] = static_cast<char>(rng());
          break;
        case 1:
          bytes.resize(at);
          break;
        case 2:
          bytes.insert(at, std::string(1 + rng() % 16, static_cast<char>(rng())));
          break;
        default:
          // A length field that claims a huge payload.
          if (at + 8 <= bytes.size()) bytes.replace(at, 8, std::string(8, '\xff'));
      }
    }
    const Parsed p = journal::Parse(bytes);
    EXPECT_LE(p.VerifiedBytes, bytes.size());
    for (const auto& group : p.Groups)
      for (const auto& c : group) {
        // The parsed changes are views into the journal's bytes, not copies, so each one must lie
        // wholly inside the string that was parsed.
        EXPECT_GE(c.Bytes.data(), bytes.data());
        EXPECT_LE(c.Bytes.data() + c.Bytes.size(), bytes.data() + bytes.size());
      }
  });
}

// Calls that fail as a full disk or a read-only folder would, until told
// to stop.
class FailingSystem : public SystemCalls {
 public:
  // Zero lets calls through, and any other value is the errno they fail with. Atomic, because a
  // test changes it while a writer is alive whose calls may come from another thread.
  std::atomic<int> writeError{0};
  std::atomic<int> openError{0};
  std::atomic<int> writes{0};
  ssize_t Pwrite(int fd, const void* d, size_t n, off_t at) override {
    ++writes;
    if (int err = writeError.load()) {
      // Half of it goes out first, as on a disk that fills up meanwhile.
      SystemCalls::Pwrite(fd, d, n / 2, at);
      // Set after the real write, which could itself change errno. The half already written stays
      // in the file, so a later attempt has to write over it for the journal to parse as whole.
      errno = err;
      return -1;
    }
    return SystemCalls::Pwrite(fd, d, n, at);
  }
  int Openat(int dir, const char* name, int flags, mode_t mode) override {
    if (int err = openError.load()) {
      errno = err;
      return -1;
    }
    return SystemCalls::Openat(dir, name, flags, mode);
  }
};

class JournalWriterTest : public ::testing::Test {
 protected:
  TempDir tmp{"journal"};
  std::string folder = tmp.Path("state/journal");
  FailingSystem system;
  std::atomic<int> wakes{0};

  JournalWriter::Options options() {
    JournalWriter::Options o;
    // The options point at this fixture's system, and the wake hook at its counter. Each test's
    // writer is a local, so it is destroyed before them.
    o.system = &system;
    o.gather = std::chrono::milliseconds(1);
    o.retryAfter = std::chrono::milliseconds(1);
    o.wake = [this] { ++wakes; };
    return o;
  }
  std::vector<fs::path> journals() const {
    std::vector<fs::path> found;
    std::error_code none;
    // With an error code given, a folder that does not exist yields an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(folder, none)) found.push_back(e.path());
    return found;
  }
  static void type(JournalWriter& w, JournalWriter::Journal* j, uint64_t at, std::string_view text) {
    const journal::ChangeView change{at, at, text};
    w.Append(j, {&change, 1});
  }
};

TEST_F(JournalWriterTest, WritesLockedPrivateJournalsAndEndsThem) {
  JournalWriter w(folder, options());
  auto* j = w.Start(inlineHeader(), "base");
  type(w, j, 4, " and more");
  w.Flush();
  auto files = journals();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Kept in a named string because the parsed changes point into it; parsing a temporary would
  // leave them dangling.
  const std::string bytes = TempDir::Get(files[0]);
  const Parsed p = journal::Parse(bytes);
  EXPECT_EQ(p.State, Status::Whole);
  EXPECT_EQ(p.BaseText, "base");
  ASSERT_EQ(p.Groups.size(), 1u);
  EXPECT_EQ(p.Groups[0][0].Bytes, " and more");
  // Held by its writer: another open of it cannot lock it.
  int fd = ::open(files[0].c_str(), O_RDONLY);
  // A flock belongs to the open file description, so this second open conflicts with the writer's
  // even within one process.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  w.End(j, "");
  w.Flush();
  // The descriptor still refers to the file after its name is gone, so taking the lock now shows
  // that the writer has let go of it.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  EXPECT_TRUE(journals().empty());
}

TEST_F(JournalWriterTest, AFailingDiskWarnsOnceKeepsTheChangesAndCatchesUp) {
  struct Case {
    const char* what;
    // Picks which call fails, so the same steps cover both a journal that cannot be written and
    // one that cannot be opened.
    std::atomic<int> FailingSystem::*call;
    int err;
  } cases[] = {{"full disk", &FailingSystem::writeError, ENOSPC},
               {"quota", &FailingSystem::writeError, EDQUOT},
               {"read-only folder", &FailingSystem::openError, EROFS}};
  for (const Case& c : cases) {
    // Each case starts without a folder, so the writer has to make it again and the file count
    // below is not spoiled by the case before.
    fs::remove_all(folder);
    wakes = 0;
    JournalWriter w(folder, options());
    (system.*c.call) = c.err;
    auto* j = w.Start(inlineHeader(), "");
    // Each round flushes into the failure, so there are several failed attempts by the time the
    // news is taken, and still a single message.
    for (int k = 0; k < 5; ++k) {
      type(w, j, static_cast<uint64_t>(k), "k");
      w.Flush();
    }
    auto news = w.TakeNews();
    ASSERT_TRUE(news) << c.what;
    EXPECT_NE(news->find(std::strerror(c.err)), std::string::npos) << *news;
    EXPECT_FALSE(w.TakeNews()) << "once per run of failures: " << c.what;
    EXPECT_GE(wakes.load(), 1) << c.what;
    (system.*c.call) = 0;
    type(w, j, 5, "k");
    // This flush must bring out the five keys held back during the failure as well as the new one.
    w.Flush();
    auto files = journals();
    ASSERT_EQ(files.size(), 1u) << c.what;
    const std::string bytes = TempDir::Get(files[0]);
    const Parsed p = journal::Parse(bytes);
    EXPECT_EQ(p.State, Status::Whole) << c.what;
    std::string typed;
    // Joined over the groups, since the count of groups is not fixed: keys typed in a row may
    // share one.
    for (const auto& g : p.Groups) typed += g[0].Bytes;
    EXPECT_EQ(typed, "kkkkkk") << c.what;
    w.End(j, "");
  }
}

TEST_F(JournalWriterTest, ASnapshotTakesThePlaceOfTheJournal) {
  JournalWriter w(folder, options());
  auto* j = w.Start(inlineHeader(), "old");
  type(w, j, 3, " text");
  w.Flush();
  w.Snapshot(j, inlineHeader(), "old text");
  // Offset 8 is the end of "old text", so offsets after a snapshot count from its new base.
  type(w, j, 8, "!");
  w.Flush();
  auto files = journals();
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = TempDir::Get(files[0]);
  const Parsed p = journal::Parse(bytes);
  EXPECT_EQ(p.BaseText, "old text");
  // The earlier " text" is part of the base now. Were its group still here, replaying the journal
  // would insert it twice.
  ASSERT_EQ(p.Groups.size(), 1u);
  EXPECT_EQ(p.Groups[0][0].Bytes, "!");
  w.Keep(j, false);
  w.Flush();
  // Read from the path listed before Keep, so the journal is marked without changing its name. A
  // temporary is enough here, as the flag is read before it goes away.
  EXPECT_TRUE(journal::Parse(TempDir::Get(files[0])).Kept);
}

}  // namespace
}  // namespace tovra::platform::file
