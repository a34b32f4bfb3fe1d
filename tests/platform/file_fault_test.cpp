// Saves under injected faults: every system call of both ways of saving
// (a temporary file renamed over the target; writing in place) made to fail
// in turn, once at each of its calls. After each save the file holds its
// old content or the new one, whole, nothing is left beside it, and the
// message is the failure's own.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include <csignal>
#include <cstring>

#include "platform/file/file.hpp"
#include "platform/file/system.hpp"
#include "platform/file_fixture.hpp"

using namespace tovra::platform::file;
using tovra::Error;
using tovra::testing::FileTest;
namespace fs = std::filesystem;

namespace {

enum class Step { Open, Mkostemp, Write, Pread, Fallocate, Ftruncate, Fsync, Fchown, Fchmod, Xattr, Rename, Close };

const char* nameOf(Step s) {
  static const char* const names[] = {"open",  "mkostemp", "write",  "pread", "fallocate", "ftruncate",
                                      "fsync", "fchown",   "fchmod", "xattr", "rename",    "close"};
  return names[static_cast<int>(s)];
}

// Not an errno: the call writes part of what it was given and says so.
constexpr int shortWrite = -1;

// The real calls, except that the nth call of one step fails with one
// error (or, for writes, writes only part). `persistent` fails every call
// of that step from the nth on.
class FaultySystem : public SystemCalls {
 public:
  FaultySystem(Step step, int err, int nth, bool persistent = false)
      : step_(step), err_(err), nth_(nth), persistent_(persistent) {}
  bool fired = false;

  int Open(const char* p, int flags) override { return hit(Step::Open) ? fail() : SystemCalls::Open(p, flags); }
  int Mkostemp(char* t, int flags) override { return hit(Step::Mkostemp) ? fail() : SystemCalls::Mkostemp(t, flags); }
  ssize_t Write(int fd, const void* d, size_t n) override {
    if (!hit(Step::Write)) return SystemCalls::Write(fd, d, n);
    return err_ == shortWrite ? SystemCalls::Write(fd, d, part(n)) : fail();
  }
  ssize_t Pwrite(int fd, const void* d, size_t n, off_t at) override {
    if (!hit(Step::Write)) return SystemCalls::Pwrite(fd, d, n, at);
    return err_ == shortWrite ? SystemCalls::Pwrite(fd, d, part(n), at) : fail();
  }
  ssize_t Pread(int fd, void* d, size_t n, off_t at) override {
    return hit(Step::Pread) ? fail() : SystemCalls::Pread(fd, d, n, at);
  }
  int Fallocate(int fd, off_t n) override { return hit(Step::Fallocate) ? fail() : SystemCalls::Fallocate(fd, n); }
  int Ftruncate(int fd, off_t n) override { return hit(Step::Ftruncate) ? fail() : SystemCalls::Ftruncate(fd, n); }
  int Fsync(int fd) override { return hit(Step::Fsync) ? fail() : SystemCalls::Fsync(fd); }
  int Fchown(int fd, uid_t u, gid_t g) override { return hit(Step::Fchown) ? fail() : SystemCalls::Fchown(fd, u, g); }
  int Fchmod(int fd, mode_t m) override { return hit(Step::Fchmod) ? fail() : SystemCalls::Fchmod(fd, m); }
  ssize_t Listxattr(const char* p, char* n, size_t s) override {
    return hit(Step::Xattr) ? fail() : SystemCalls::Listxattr(p, n, s);
  }
  ssize_t Getxattr(const char* p, const char* n, void* v, size_t s) override {
    return hit(Step::Xattr) ? fail() : SystemCalls::Getxattr(p, n, v, s);
  }
  int Fsetxattr(int fd, const char* n, const void* v, size_t s) override {
    return hit(Step::Xattr) ? fail() : SystemCalls::Fsetxattr(fd, n, v, s);
  }
  int Rename(const char* a, const char* b) override { return hit(Step::Rename) ? fail() : SystemCalls::Rename(a, b); }
  int Close(int fd) override {
    if (!hit(Step::Close)) return SystemCalls::Close(fd);
    SystemCalls::Close(fd);  // as Linux does: the descriptor is gone either way
    return fail();
  }

 private:
  bool hit(Step s) {
    if (s != step_ || (fired && !persistent_)) return false;
    if (++seen_ < nth_) return false;
    fired = true;
    return true;
  }
  int fail() const {
    errno = err_;
    return -1;
  }
  static size_t part(size_t n) { return n > 1 ? n / 2 : n; }

  Step step_;
  int err_;
  int nth_;
  bool persistent_;
  int seen_ = 0;
};

std::string textOf(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 4096) % 23);
  return s;
}

// Pieces of a few sizes, some larger than the writer's staging buffer, so a
// save takes several writes.
Content piecesOf(const std::string& text) {
  return Content{static_cast<int64_t>(text.size()), [&text](const std::function<bool(std::string_view)>& emit) {
                   std::string_view rest(text);
                   for (size_t piece : {size_t{5000}, size_t{1} << 20, size_t{300}, size_t{1} << 20}) {
                     if (rest.empty() || !emit(rest.substr(0, piece))) return;
                     rest.remove_prefix(std::min(piece, rest.size()));
                   }
                   if (!rest.empty()) emit(rest);
                 }};
}

// One way a save goes, set up afresh for every run.
struct Scenario {
  const char* name;
  bool exists;      // the target is there before the save
  bool hardLinked;  // a second link: written in place
  int64_t memoryBackupLimit;
  size_t oldSize;
  size_t newSize;
};

const Scenario scenarios[] = {
    {"replace a file", true, false, int64_t{64} << 20, 600000, 1100000},
    {"make a new file", false, false, int64_t{64} << 20, 0, 1100000},
    {"in place, old text in memory", true, true, int64_t{64} << 20, 600000, 1100000},
    {"in place, old text in a copy, shrinking", true, true, 0, 1100000, 600000},
};

const int faults[] = {ENOSPC, EIO, EINTR, EPIPE, EFBIG, shortWrite, EPERM};

std::string describe(int err) { return err == shortWrite ? "short write" : std::strerror(err); }

class SaveFaults : public tovra::testing::WriteFaultTest {
 protected:
  // Lays out the scenario's files; answers whether the target carries an
  // extended attribute (where the file system has them).
  bool Prepare(const Scenario& s, const std::string& old) {
    for (auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    if (!s.exists) return false;
    Put(Path("doc"), old);
    EXPECT_EQ(::chmod(Path("doc").c_str(), 0640), 0);
    if (s.hardLinked) fs::create_hard_link(Path("doc"), Path("link"));
    // Root saves to a file of another owner, so the owner is copied too.
    if (IsRoot()) {
      EXPECT_EQ(::chown(Path("doc").c_str(), 1234, 4321), 0);
    }
    return ::setxattr(Path("doc").c_str(), "user.tovra", "kept", 4, 0) == 0;
  }

  void Check(const Scenario& s, const std::string& old, const std::string& next, bool withAttribute,
             const std::optional<Identity>& before, const std::expected<Written, Error>& r, const std::string& what) {
    std::vector<std::string> expected;
    if (r || s.exists) expected.push_back("doc");
    if (s.hardLinked) expected.push_back("link");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected) << what;
    if (r) {
      EXPECT_EQ(r->bytes, static_cast<int64_t>(next.size())) << what;
      EXPECT_TRUE(Get(Path("doc")) == next) << what << ": the new text is not whole";
    } else if (s.exists) {
      EXPECT_TRUE(Get(Path("doc")) == old) << what << ": the old text is not whole (" << r.error().Message() << ")";
      EXPECT_EQ(IdentityOf(Path("doc")), before) << what << ": length or times not put back";
    }
    if (s.hardLinked) {
      EXPECT_TRUE(Get(Path("link")) == Get(Path("doc"))) << what;
    }
    if (!s.exists || !fs::exists(Path("doc"))) return;
    EXPECT_EQ(ModeOf(Path("doc")), 0640u) << what;
    if (withAttribute) {
      char value[16] = {};
      EXPECT_EQ(::getxattr(Path("doc").c_str(), "user.tovra", value, sizeof value), 4) << what;
      EXPECT_STREQ(value, "kept") << what;
    }
    if (IsRoot()) {
      struct stat st {};
      ASSERT_EQ(::stat(Path("doc").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 1234u) << what;
      EXPECT_EQ(st.st_gid, 4321u) << what;
    }
  }
};

}  // namespace

TEST_F(SaveFaults, EveryStepOfEverySaveFailsSafely) {
  const Step steps[] = {Step::Open,  Step::Mkostemp, Step::Write,  Step::Pread, Step::Fallocate, Step::Ftruncate,
                        Step::Fsync, Step::Fchown,   Step::Fchmod, Step::Xattr, Step::Rename,    Step::Close};
  for (const Scenario& s : scenarios) {
    const std::string old = textOf(s.oldSize, 'a');
    const std::string next = textOf(s.newSize, 'A');
    for (Step step : steps) {
      for (int err : faults) {
        if (err == shortWrite && step != Step::Write) continue;
        for (int nth = 1;; ++nth) {
          bool withAttribute = Prepare(s, old);
          const auto before = IdentityOf(Path("doc"));
          FaultySystem sys(step, err, nth);
          WriteOptions options;
          options.system = &sys;
          options.memoryBackupLimit = s.memoryBackupLimit;
          auto r = WriteFileSafely(Path("doc"), piecesOf(next), options);
          if (!sys.fired) break;
          std::string what = std::string(s.name) + ", " + nameOf(step) + " call " + std::to_string(nth) +
                             " fails with " + describe(err);
          Check(s, old, next, withAttribute, before, r, what);
          // Interrupts and short writes are retried; other errors fail the
          // save with their own text, unless another way of saving was open.
          if (err == EINTR || err == shortWrite) {
            EXPECT_TRUE(r.has_value()) << what << ": " << r.error().Message();
          } else if (!r) {
            EXPECT_EQ(r.error().Message(), std::strerror(err)) << what;
          }
          ASSERT_LT(nth, 40) << what;
        }
      }
    }
  }
}

TEST_F(SaveFaults, EachWayOfSavingMakesTheCallsItPromises) {
  // So that the table above cannot pass by never reaching a step.
  struct Case {
    int scenario;
    std::vector<Step> steps;
  } cases[] = {
      {0,
       {Step::Mkostemp, Step::Fchmod, Step::Xattr, Step::Fallocate, Step::Write, Step::Fsync, Step::Close,
        Step::Rename}},
      {1, {Step::Mkostemp, Step::Fchmod, Step::Fallocate, Step::Write, Step::Fsync, Step::Close, Step::Rename}},
      {2, {Step::Open, Step::Pread, Step::Fallocate, Step::Write, Step::Ftruncate, Step::Fsync}},
      {3, {Step::Open, Step::Pread, Step::Mkostemp, Step::Fallocate, Step::Write, Step::Ftruncate, Step::Fsync}},
  };
  for (const Case& c : cases) {
    const Scenario& s = scenarios[c.scenario];
    for (Step step : c.steps) {
      Prepare(s, textOf(s.oldSize, 'a'));
      FaultySystem sys(step, EINTR, 1);
      WriteOptions options;
      options.system = &sys;
      options.memoryBackupLimit = s.memoryBackupLimit;
      const std::string next = textOf(s.newSize, 'A');
      auto r = WriteFileSafely(Path("doc"), piecesOf(next), options);
      EXPECT_TRUE(sys.fired) << s.name << ": " << nameOf(step) << " never called";
      EXPECT_TRUE(r.has_value()) << s.name << ": " << nameOf(step);
    }
  }
  if (IsRoot()) {
    Prepare(scenarios[0], "old");
    FaultySystem sys(Step::Fchown, EINTR, 1);
    WriteOptions options;
    options.system = &sys;
    EXPECT_TRUE(WriteFileSafely(Path("doc"), "new", options).has_value());
    EXPECT_TRUE(sys.fired) << "fchown never called";
  }
}

TEST_F(SaveFaults, OldTextThatCannotBePutBackIsSaidSoAndKept) {
  // The disk fails for good in the middle of an in-place write: the file
  // cannot be mended, and the message says so instead of claiming the old
  // text is safe. A copy beside the file is kept and named.
  for (const Scenario& s : {scenarios[2], scenarios[3]}) {
    const std::string old = textOf(s.oldSize, 'a');
    const std::string next = textOf(s.newSize, 'A');
    Prepare(s, old);
    // The copy beside takes its own writes first; fail only the file's.
    FaultySystem sys(Step::Write, EIO, s.memoryBackupLimit == 0 ? 3 : 2, true);
    WriteOptions options;
    options.system = &sys;
    options.memoryBackupLimit = s.memoryBackupLimit;
    auto r = WriteFileSafely(Path("doc"), piecesOf(next), options);
    ASSERT_FALSE(r.has_value()) << s.name;
    const std::string& message = r.error().Message();
    EXPECT_EQ(message.rfind("Input/output error; the old content could not be put back: Input/output error", 0), 0u)
        << message;
    std::vector<std::string> names = Entries();
    if (s.memoryBackupLimit == 0) {
      ASSERT_EQ(names.size(), 3u) << s.name;
      std::string copy = Path(names[0]);
      EXPECT_NE(message.find("; it is kept in \"" + copy + "\""), std::string::npos) << message;
      EXPECT_TRUE(Get(copy) == old) << s.name;
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"doc", "link"})) << s.name;
    }
  }
}

TEST_F(SaveFaults, FullFileSystem) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fs::path small = dir_ / "small";
  fs::create_directory(small);
  if (::mount("tovra-test", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small.string()};

  const std::string old = textOf(300000, 'a');
  const std::string huge = textOf(1100000, 'A');  // more than the whole file system
  const std::string fits = textOf(200000, 'B');
  const std::string doc = (small / "doc").string();
  const std::string link = (small / "link").string();
  for (bool hardLinked : {false, true}) {
    for (auto& e : fs::directory_iterator(small)) fs::remove(e.path());
    Put(doc, old);
    if (hardLinked) fs::create_hard_link(doc, link);
    const char* how = hardLinked ? "in place" : "through a temporary file";
    const auto before = IdentityOf(doc);
    auto r = WriteFileSafely(doc, huge);
    ASSERT_FALSE(r.has_value()) << how;
    EXPECT_EQ(r.error().Message(), "No space left on device") << how;
    EXPECT_TRUE(Get(doc) == old) << how;
    // Times included, so the next save does not take it for a change by
    // another program.
    EXPECT_EQ(IdentityOf(doc), before) << how;
    size_t entries = static_cast<size_t>(std::distance(fs::directory_iterator(small), fs::directory_iterator()));
    EXPECT_EQ(entries, hardLinked ? 2u : 1u) << how;
    // The room the failed save asked for is given back: a text that fits
    // is saved.
    auto n = WriteFileSafely(doc, fits);
    ASSERT_TRUE(n.has_value()) << how << ": " << n.error().Message();
    EXPECT_TRUE(Get(doc) == fits) << how;
  }
}

namespace {

// Raises SIGTERM right after the nth positioned write went through, as a
// fatal signal arriving in the middle of a save.
class SignalingSystem : public SystemCalls {
 public:
  explicit SignalingSystem(int nth) : nth_(nth) {}
  ssize_t Pwrite(int fd, const void* d, size_t n, off_t at) override {
    ssize_t done = SystemCalls::Pwrite(fd, d, n, at);
    if (++seen_ == nth_) ::raise(SIGTERM);
    return done;
  }

 private:
  int nth_;
  int seen_ = 0;
};

// The fatal-signal path as the terminal layer runs it: clean up, then end.
void onTerm(int) {
  RemoveUnfinishedSave();
  ::_exit(3);
}

}  // namespace

TEST_F(SaveFaults, FatalSignalMidSaveLeavesTheOldTextAndNothingElse) {
  struct Case {
    int scenario;
    int nth;  // the write after which the signal comes
    const char* when;
  } cases[] = {
      {0, 1, "writing the temporary file"},
      {2, 1, "overwriting in place, old text in memory"},
      {3, 1, "making the copy of the old text"},
      {3, 3, "overwriting in place, old text in the copy"},
  };
  for (const Case& c : cases) {
    const Scenario& s = scenarios[c.scenario];
    const std::string old = textOf(s.oldSize, 'a');
    const std::string next = textOf(s.newSize, 'A');
    Prepare(s, old);
    EXPECT_EXIT(
        {
          std::signal(SIGTERM, onTerm);
          SignalingSystem sys(c.nth);
          WriteOptions options;
          options.system = &sys;
          options.memoryBackupLimit = s.memoryBackupLimit;
          WriteFileSafely(Path("doc"), piecesOf(next), options);
          ::_exit(4);  // the signal never came
        },
        ::testing::ExitedWithCode(3), "")
        << c.when;
    EXPECT_TRUE(Get(Path("doc")) == old) << c.when;
    EXPECT_EQ(Entries(), s.hardLinked ? (std::vector<std::string>{"doc", "link"}) : std::vector<std::string>{"doc"})
        << c.when;
  }
}
