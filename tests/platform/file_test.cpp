#include "platform/file/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <tuple>
#include <vector>

using namespace tovra::platform::file;
namespace fs = std::filesystem;

namespace {

// A fresh directory per test, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tovra-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // The names in the directory, so a leftover temporary file shows up.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool IsRoot() { return ::geteuid() == 0; }

  fs::path dir_;
};

const std::string sample = std::string("crlf\r\n\ttab\xff\xfe invalid, \xc3\xa9 and a NUL \0 byte\n", 41);

// Restores the umask a test changed.
struct UmaskScope {
  explicit UmaskScope(mode_t m) : old(::umask(m)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

}  // namespace

TEST_F(FileTest, ReadsRegularFileWhole) {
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
  std::string text(40 << 20, 'x');
  for (size_t i = 0; i < text.size(); i += 81) text[i] = static_cast<char>('a' + i % 23);
  const std::string tail(1 << 20, 'g');
  enum { plain, shrinks, grows };
  for (int change : {plain, shrinks, grows}) {
    Put(Path("big"), text);
    std::mutex m;
    std::vector<std::tuple<size_t, std::string, const char*>> shown;
    std::once_flag changed;
    auto r = ReadWholeFile(Path("big"), [&](size_t size, size_t offset, std::string_view bytes) {
      EXPECT_EQ(size, text.size());
      std::call_once(changed, [&] {
        if (change == shrinks) {
          EXPECT_EQ(::truncate(Path("big").c_str(), (12 << 20) + 5), 0);
        }
        if (change == grows) std::ofstream(Path("big"), std::ios::binary | std::ios::app) << tail;
      });
      std::lock_guard lock(m);
      shown.emplace_back(offset, std::string(bytes), bytes.data());
    });
    ASSERT_TRUE(r.has_value()) << change;
    if (change == shrinks) {
      EXPECT_LT(r->size(), text.size());
      EXPECT_EQ(text.compare(0, r->size(), *r), 0) << "a beginning of the file";
      continue;
    }
    EXPECT_EQ(*r, change == grows ? text + tail : text);
    std::sort(shown.begin(), shown.end());
    size_t covered = 0;
    for (const auto& [offset, bytes, at] : shown) {
      EXPECT_EQ(offset, covered);
      // Growing moves the bytes to a larger string.
      if (change == plain) {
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
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    UmaskScope scope(mask);
    std::string p = Path("new" + std::to_string(mask));
    auto n = WriteFileSafely(p, sample);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(*n, static_cast<int64_t>(sample.size()));
    EXPECT_EQ(Get(p), sample);
    EXPECT_EQ(ModeOf(p), 0644 & ~mask);
  }
  // Only the saved files, no temporary left over.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"new18", "new23", "new63"}));
}

TEST_F(FileTest, ExistingFileKeepsModeOwnerAndGetsWholeText) {
  for (mode_t mode : {mode_t{0600}, mode_t{0755}, mode_t{0640}}) {
    std::string p = Path("keep");
    Put(p, "a much longer old content that must not survive at the end");
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    auto n = WriteFileSafely(p, "short");
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(*n, 5);
    EXPECT_EQ(Get(p), "short");
    EXPECT_EQ(ModeOf(p), mode);
  }
  if (IsRoot()) {
    // Root can hand the new file to the old file's owner and group.
    std::string p = Path("owned");
    Put(p, "old");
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
  fs::create_symlink("sub/real", dir_ / "rel");    // relative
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
  EXPECT_EQ(*n, 3);
  struct stat after {};
  ASSERT_EQ(::stat(Path("one").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Get(Path("two")), "new");
}

TEST_F(FileTest, FifoWithoutReaderFailsWithoutHanging) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  auto r = WriteFileSafely(Path("fifo"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "No such device or address");
}

TEST_F(FileTest, FifoWithReaderGetsTheText) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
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
  EXPECT_EQ(*n, static_cast<int64_t>(sample.size()));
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
  r = WriteFileSafely(Path("locked"), "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Permission denied");
  EXPECT_EQ(Get(Path("locked")), "old");
}

TEST_F(FileTest, FailureHalfwayLeavesTheOriginalUntouched) {
  Put(Path("doc"), sample);
  ASSERT_EQ(::chmod(Path("doc").c_str(), 0640), 0);
  size_t calls = 0;
  // Writes part of the text, then the disk is full.
  WriteCall fullDisk = [&](int fd, const void* data, size_t size) -> ssize_t {
    if (++calls > 1) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, size / 2);
  };
  std::string replacement(10000, 'n');
  auto r = WriteFileSafely(Path("doc"), replacement, fullDisk);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "No space left on device");
  EXPECT_EQ(Get(Path("doc")), sample);
  EXPECT_EQ(ModeOf(Path("doc")), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"doc"});

  // A new file that fails halfway leaves nothing behind.
  calls = 0;
  r = WriteFileSafely(Path("fresh"), replacement, fullDisk);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(Entries(), std::vector<std::string>{"doc"});
}

TEST_F(FileTest, ShortWritesAndInterruptsAreRetried) {
  int step = 0;
  WriteCall choppy = [&](int fd, const void* data, size_t size) -> ssize_t {
    if (++step % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 7));
  };
  std::string text;
  for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + "\n";
  auto source = [&](const std::function<bool(std::string_view)>& emit) {
    std::string_view all(text);
    for (size_t at = 0; at < all.size(); at += 64) {
      if (!emit(all.substr(at, 64))) return;
    }
  };
  auto n = WriteFileSafely(Path("choppy"), source, choppy);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, static_cast<int64_t>(text.size()));
  EXPECT_EQ(Get(Path("choppy")), text);
}

TEST_F(FileTest, SmallAndLargePiecesKeepTheirOrder) {
  std::vector<std::string> pieces{"head ", std::string(3 << 20, 'L'), "mid ", std::string(5000, 's'), " tail"};
  for (int i = 0; i < 600; ++i) pieces.push_back(std::string(4000, static_cast<char>('a' + i % 26)));
  std::string whole;
  for (const auto& p : pieces) whole += p;
  auto source = [&](const std::function<bool(std::string_view)>& emit) {
    for (const auto& p : pieces) {
      if (!emit(p)) return;
    }
  };
  auto n = WriteFileSafely(Path("mixed"), source);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, static_cast<int64_t>(whole.size()));
  EXPECT_EQ(Get(Path("mixed")), whole);
}
