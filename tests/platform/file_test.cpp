/*
 * Drives ReadWholeFile and WriteFileSafely against real files, FIFOs and devices, and checks what
 * is left on disk as well as what the calls answer. A test lays out its files in the fixture's
 * directory, runs one or more reads or saves, then looks at content, mode, links or leftover names
 * through separate helpers. The saves cover two routes: replacing the target, and writing in place
 * where a hard link, a closed directory or a special file calls for it. Expected failures are
 * mostly compared by the exact system error text. The umask and the file-size limit belong to the
 * whole process, so tests that change them must put them back before the next one runs.
 */
#include "platform/file/file.hpp"

#include "platform/file_fixture.hpp"
#include "support/command.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/xattr.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

using namespace tovra::platform::file;
using tovra::testing::FileTest;
namespace fs = std::filesystem;

namespace {

// The explicit length carries the string past the embedded NUL; built from the pointer alone it
// would stop after 35 bytes, and the tests would miss code that treats text as NUL-terminated.
const std::string sample = std::string("crlf\r\n\ttab\xff\xfe invalid, \xc3\xa9 and a NUL \0 byte\n", 41);

// Restores the umask a test changed.
struct UmaskScope {
  // umask sets the new mask and returns the previous one in a single call. The destructor puts
  // that back even when a failed ASSERT returns early from the test.
  explicit UmaskScope(mode_t m) : old(::umask(m)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

}  // namespace

TEST_F(FileTest, ReadsRegularFileWhole) {
  // The extra 17 bytes make the size no multiple of a power-of-two block, so the last read is a
  // short one. The newline stride of 4093 falls at a different place in each successive 4096-byte
  // block.
  std::string big(3 * (1 << 20) + 17, 'x');
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = '\n';
  for (const std::string& text : {std::string(), sample, big}) {
    Put(Path("f"), text);
    auto whole = ReadWholeFile(Path("f"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, text);
  }
}

// A large file is read in pieces on several threads. Each piece is shown
// once, with the bytes the result holds there; a file cut short while it is
// read gives a beginning of it, one that grows is read to its new end.
TEST_F(FileTest, LargeFileReadInPieces) {
  // The marks run from 'a' to 'w', so none equals the 'x' filler. They repeat every 81 * 23 = 1863
  // bytes, an odd number, so a piece misplaced by a power of two does not match the text.
  std::string text(40 << 20, 'x');
  for (size_t i = 0; i < text.size(); i += 81) text[i] = static_cast<char>('a' + i % 23);
  const std::string tail(1 << 20, 'g');
  enum { plain, shrinks, grows };
  for (int change : {plain, shrinks, grows}) {
    Put(Path("big"), text);
    std::mutex m;
    // Holds offset, a copy of the bytes, and the address they were shown at. The offset comes
    // first so that sorting puts the pieces in file order; the copy stays valid if the reader
    // later moves its buffer.
    std::vector<std::tuple<size_t, std::string, const char*>> shown;
    std::once_flag changed;
    auto r = ReadWholeFile(Path("big"), [&](size_t size, size_t offset, std::string_view bytes) {
      // The size told is the one from before the change, in the growing case too. The appended
      // tail is therefore part of the result but not of the pieces shown.
      EXPECT_EQ(size, text.size());
      // The file changes inside the first callback, which is certain to be in the middle of the
      // read. Callbacks on other threads wait in call_once until the change is done.
      std::call_once(changed, [&] {
        if (change == shrinks) {
          EXPECT_EQ(::truncate(Path("big").c_str(), (12 << 20) + 5), 0);
        }
        if (change == grows) std::ofstream(Path("big"), std::ios::binary | std::ios::app) << tail;
      });
      // Callbacks come from several threads at once, and the vector is shared between them.
      std::lock_guard lock(m);
      shown.emplace_back(offset, std::string(bytes), bytes.data());
    });
    ASSERT_TRUE(r.has_value()) << change;
    if (change == shrinks) {
      // How much was read before the cut depends on timing, so the exact length is not checked:
      // only that the result is shorter than the old text and matches its start.
      EXPECT_LT(r->size(), text.size());
      EXPECT_EQ(text.compare(0, r->size(), *r), 0) << "a beginning of the file";
      continue;
    }
    EXPECT_EQ(*r, change == grows ? text + tail : text);
    std::sort(shown.begin(), shown.end());
    // End of the stretch accounted for so far. A gap makes the next offset larger than this and an
    // overlap or repeat makes it smaller, so equality at each step proves every byte was shown
    // exactly once.
    size_t covered = 0;
    for (const auto& [offset, bytes, at] : shown) {
      EXPECT_EQ(offset, covered);
      // Growing moves the bytes to a larger string.
      if (change == plain) {
        // Only the address is compared; it is never read through, as the buffer it pointed into
        // may be gone by now.
        EXPECT_EQ(at, r->data() + offset) << "the piece is shown where the result holds it";
      }
      EXPECT_EQ(bytes, std::string_view(text).substr(offset, bytes.size()));
      covered += bytes.size();
    }
    EXPECT_EQ(covered, text.size());
  }
}

TEST_F(FileTest, ReadFailuresGiveTheSystemsText) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {Path("missing"), "No such file or directory"},
      {"", "No such file or directory"},
      {dir_.string(), "Is a directory"},
      // A FIFO without a writer must not block the open.
      {Path("fifo"), "Not a regular file"},
      {"/dev/null", "Not a regular file"},
  };
  for (const Case& c : cases) {
    auto r = ReadWholeFile(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().Message(), c.text) << c.path;
  }
}

TEST_F(FileTest, FileLargerThanMemoryIsRefused) {
  // Sparse: takes no space, but no machine here holds 8 TiB.
  Put(Path("huge"), "");
  // The shift is done in off_t because 8 << 40 would overflow an int. File systems with a smaller
  // maximum file size refuse the truncate, and the test is skipped there.
  if (::truncate(Path("huge").c_str(), off_t{8} << 40) != 0) GTEST_SKIP() << "no 8 TiB sparse file here";
  auto r = ReadWholeFile(Path("huge"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Cannot allocate memory");
}

TEST_F(FileTest, ReadWithoutPermissionFails) {
  if (IsRoot()) GTEST_SKIP() << "root reads files whatever their permission bits";
  Put(Path("secret"), "x");
  ::chmod(Path("secret").c_str(), 0200);
  auto r = ReadWholeFile(Path("secret"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Permission denied");
}

TEST_F(FileTest, NewFileGets0644LessTheUmask) {
  // The masks give 0644, 0640 and 0600 in turn.
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    UmaskScope scope(mask);
    // to_string prints the mask in decimal, so octal 022, 027 and 077 become new18, new23 and
    // new63 in the listing checked at the end.
    std::string p = Path("new" + std::to_string(mask));
    auto n = WriteFileSafely(p, sample);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(n->bytes, static_cast<int64_t>(sample.size()));
    EXPECT_EQ(Get(p), sample);
    EXPECT_EQ(ModeOf(p), 0644 & ~mask);
  }
  // Only the saved files, no temporary left over.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"new18", "new23", "new63"}));
}

TEST_F(FileTest, ExistingFileKeepsModeOwnerAndGetsWholeText) {
  for (mode_t mode : {mode_t{0600}, mode_t{0755}, mode_t{0640}}) {
    std::string p = Path("keep");
    // Longer than the new text on purpose: a save that overwrote without shortening the file would
    // leave the end of this behind "short".
    Put(p, "a much longer old content that must not survive at the end");
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    auto n = WriteFileSafely(p, "short");
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(n->bytes, 5);
    EXPECT_EQ(Get(p), "short");
    EXPECT_EQ(ModeOf(p), mode);
  }
  if (IsRoot()) {
    // Root can hand the new file to the old file's owner and group.
    std::string p = Path("owned");
    Put(p, "old");
    // Neither id is root's, so a replacement file left with its creator's owner would be noticed.
    ASSERT_EQ(::chown(p.c_str(), 1234, 4321), 0);
    ASSERT_TRUE(WriteFileSafely(p, "new").has_value());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(Get(p), "new");
  }
}

TEST_F(FileTest, SymlinksStayLinksAndTheirTargetsGetTheText) {
  fs::create_directory(dir_ / "sub");
  Put(Path("sub/real"), "old");
  fs::create_symlink("sub/real", dir_ / "rel");     // relative
  // Reaching the file takes two steps: chain leads by absolute path to rel, whose relative text
  // counts from the directory rel is in.
  fs::create_symlink(Path("rel"), dir_ / "chain");  // absolute, to a link
  fs::create_symlink("sub/nothing", dir_ / "dangling");
  for (std::string link : {"rel", "chain"}) {
    auto n = WriteFileSafely(Path(link), "via " + link);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
    EXPECT_EQ(Get(Path("sub/real")), "via " + link);
  }
  // A link to a missing file creates the file it names.
  ASSERT_TRUE(WriteFileSafely(Path("dangling"), "made").has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(Get(Path("sub/nothing")), "made");
  // The link's own text must be unchanged too, not rewritten to the resolved path.
  EXPECT_EQ(fs::read_symlink(dir_ / "rel"), "sub/real");
}

TEST_F(FileTest, SymlinkLoopIsAnError) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  auto r = WriteFileSafely(Path("a"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Too many levels of symbolic links");
}

TEST_F(FileTest, HardLinkedFileIsWrittenInPlaceAndKeepsItsLinks) {
  Put(Path("one"), "old content, longer than the new");
  fs::create_hard_link(dir_ / "one", dir_ / "two");
  struct stat before {};
  ASSERT_EQ(::stat(Path("one").c_str(), &before), 0);
  auto n = WriteFileSafely(Path("one"), "new");
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(n->bytes, 3);
  struct stat after {};
  ASSERT_EQ(::stat(Path("one").c_str(), &after), 0);
  // A rename over "one" would give it a new inode and leave "two" alone with the old content; the
  // same inode and a link count of 2 rule that out.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Get(Path("two")), "new");
}

TEST_F(FileTest, FifoWithoutReaderFailsWithoutHanging) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  auto r = WriteFileSafely(Path("fifo"), "x");
  ASSERT_FALSE(r.has_value());
  // This is the text of ENXIO, which a non-blocking open for writing gives when a FIFO has no
  // reader. A blocking open would wait for one forever.
  EXPECT_EQ(r.error().Message(), "No such device or address");
}

TEST_F(FileTest, FifoWithReaderGetsTheText) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  // O_NONBLOCK lets the reading end open before there is a writer, so one thread can hold it and
  // then save. The 16 bytes wait in the pipe's buffer until the read below.
  int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto n = WriteFileSafely(Path("fifo"), "through the pipe");
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 16);
  EXPECT_STREQ(got, "through the pipe");
  ::close(reader);
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
}

TEST_F(FileTest, DeviceIsWrittenInPlace) {
  auto n = WriteFileSafely("/dev/null", sample);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(n->bytes, static_cast<int64_t>(sample.size()));
}

TEST_F(FileTest, MissingDirectoryIsAnError) {
  auto r = WriteFileSafely(Path("no/such/dir/file"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "No such file or directory");
  r = WriteFileSafely(Path(""), "x");  // the directory itself
  ASSERT_FALSE(r.has_value());
}

TEST_F(FileTest, ReadOnlyDirectoryAndFile) {
  if (IsRoot()) GTEST_SKIP() << "root writes whatever the permission bits say";
  fs::create_directory(dir_ / "ro");
  Put(Path("ro/existing"), "old");
  // Without write permission on the directory no temporary file can be made in it, though files
  // already there can still be opened for writing. The mode is restored below so that the
  // directory can be emptied afterwards.
  ASSERT_EQ(::chmod(Path("ro").c_str(), 0555), 0);
  // A new file cannot be made.
  auto r = WriteFileSafely(Path("ro/new"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Permission denied");
  // An existing writable file is written in place instead.
  auto n = WriteFileSafely(Path("ro/existing"), "new");
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(Get(Path("ro/existing")), "new");
  ::chmod(Path("ro").c_str(), 0755);
  // A read-only file is refused, not replaced behind the user's back.
  Put(Path("locked"), "old");
  ::chmod(Path("locked").c_str(), 0444);
  // The directory itself is writable here, so a rename over the file would succeed; the refusal
  // has to come from the file's own permissions.
  r = WriteFileSafely(Path("locked"), "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Permission denied");
  EXPECT_EQ(Get(Path("locked")), "old");
}

TEST_F(FileTest, SmallAndLargePiecesKeepTheirOrder) {
  // Small pieces sit on both sides of a 3 MiB one, so bytes still held in a buffer must go out
  // before a large piece that is written directly. The 600 that follow change letter each time, so
  // swapped neighbours would show.
  std::vector<std::string> pieces{"head ", std::string(3 << 20, 'L'), "mid ", std::string(5000, 's'), " tail"};
  for (int i = 0; i < 600; ++i) pieces.push_back(std::string(4000, static_cast<char>('a' + i % 26)));
  std::string whole;
  for (const auto& p : pieces) whole += p;
  // The total size is given up front and the pieces are handed over one by one; a false from emit
  // means stop. The lambda holds references, so pieces must outlive the save.
  Content source{static_cast<int64_t>(whole.size()), [&](const std::function<bool(std::string_view)>& emit) {
                   for (const auto& p : pieces) {
                     if (!emit(p)) return;
                   }
                 }};
  auto n = WriteFileSafely(Path("mixed"), source);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(n->bytes, static_cast<int64_t>(whole.size()));
  EXPECT_EQ(Get(Path("mixed")), whole);
}

// Faults a real system has on demand: a reader that leaves, a reader that
// never reads, a file-size limit. None may end the process or hang it.
using FileLimits = tovra::testing::WriteFaultTest;

TEST_F(FileLimits, FifoWhoseReaderLeavesOrStallsFailsTheSave) {
  // 4 MiB is far more than a pipe holds by default, so the save cannot finish unless somebody
  // keeps reading.
  const std::string text(4 << 20, 'p');
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  WriteOptions options;
  options.stallLimit = std::chrono::milliseconds(200);
  {
    // Reads a little, then closes its end.
    int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // read gives 0 while no writer has opened the FIFO and -1 while it is empty, so the loop goes
    // on until real bytes arrive. Only then does the reader close, which puts the break in the
    // middle of the save.
    std::thread leaves([reader] {
      char some[1000];
      while (::read(reader, some, sizeof some) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(reader);
    });
    auto r = WriteFileSafely(Path("fifo"), text, options);
    // Joined before any ASSERT: returning with the thread still joinable would end the process
    // through std::terminate.
    leaves.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "Broken pipe");
  }
  {
    // This reader stays open but takes nothing, so the pipe fills and the save has to give up by
    // stallLimit; 200 ms appears as 0.2 seconds in the message.
    int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto r = WriteFileSafely(Path("fifo"), text, options);
    ::close(reader);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "Timed out: nothing was taken for 0.2 seconds");
  }
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
}

TEST_F(FileLimits, TextOverTheFileSizeLimitFailsAndKeepsTheOldFile) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const std::string old = "the old text\n";
  const std::string big(300000, 'b');
  for (bool hardLinked : {false, true}) {
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    Put(Path("doc"), old);
    if (hardLinked) fs::create_hard_link(Path("doc"), Path("link"));
    struct rlimit limited = before;
    // Only the soft limit is lowered, which lets an unprivileged process raise it again. 100000
    // lies between the sizes of the old and the new text, so the write fails partway.
    limited.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto r = WriteFileSafely(Path("doc"), big);
    // Lifted before the result is checked, since a failed ASSERT would return and leave the limit
    // on for later tests.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "File too large");
    EXPECT_EQ(Get(Path("doc")), old);
    EXPECT_EQ(Entries(), hardLinked ? (std::vector<std::string>{"doc", "link"}) : std::vector<std::string>{"doc"});
  }
}

namespace {

// Runs a shell command and answers what it printed, or nullopt when it failed.
std::optional<std::string> run(const std::string& command) {
  // Starts as a failure, so a status that is never filled in does not pass for success.
  int status = -1;
  std::string out = tovra::testing::RunCapture(command + " 2>&1", &status);
  if (status != 0) return std::nullopt;
  return out;
}

// Single quotes keep spaces and shell characters literal; the path itself must not contain a
// single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

TEST_F(FileTest, AclsAndExtendedAttributesSurviveEverySave) {
  Put(Path("probe"), "");
  if (::setxattr(Path("probe").c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP)
    GTEST_SKIP() << "the file system of " << dir_ << " has no extended attributes";
  fs::remove(Path("probe"));
  // What the tools say of a file, minus its name.
  auto describe = [&](const std::string& name) {
    // A failing tool yields "?", which would compare equal before and after a save. The search for
    // "group::r--" in the loop below makes sure real output was obtained.
    return run("cd " + quoted(dir_.string()) + " && getfacl -p " + name + " && getfattr -d -m - " + name).value_or("?");
  };
  // The owning group may read only; a named user may write, which makes
  // the ACL's mask, and so the mode's group bits, rw-.
  struct Case {
    const char* name;
    bool hardLinked;
  } cases[] = {{"replaced", false}, {"in place", true}};
  for (const Case& c : cases) {
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    Put(Path("doc"), "old");
    ASSERT_EQ(::chmod(Path("doc").c_str(), 0640), 0);
    const std::string doc = quoted(Path("doc"));
    ASSERT_TRUE(run("setfacl -m u:daemon:rw-,g:daemon:r-- " + doc + " && setfattr -n user.note -v hello " + doc));
    if (c.hardLinked) fs::create_hard_link(Path("doc"), Path("link"));
    const std::string before = describe("doc");
    ASSERT_NE(before.find("group::r--"), std::string::npos) << before;
    auto n = WriteFileSafely(Path("doc"), "new");
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(Get(Path("doc")), "new");
    EXPECT_EQ(describe("doc"), before) << c.name;
    // The mode was 0640 before setfacl; the mask rw- turns the group digit from 4 into 6. Copying
    // the mode alone would give the owning group write access, which is why the ACL text is
    // compared as well.
    EXPECT_EQ(ModeOf(Path("doc")), 0660u) << c.name;  // group bits are the mask
  }
  // A directory's default ACL gives a new file an ACL; a file that had
  // none keeps having none.
  for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
  // Made before the default ACL is set, so it has none itself, while a temporary file created
  // afterwards in the directory inherits one that the save must not pass on.
  Put(Path("plain"), "old");
  ASSERT_TRUE(run("setfacl -d -m g:daemon:rwx " + quoted(dir_.string())));
  const std::string before = describe("plain");
  ASSERT_TRUE(WriteFileSafely(Path("plain"), "new").has_value());
  EXPECT_EQ(describe("plain"), before);
}
