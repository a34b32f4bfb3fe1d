// Links and folders other users can plant: a save follows a link only where
// the kernel would with fs.protected_symlinks=1, never follows a link put in
// the target's name after it was resolved, and the private state folders
// are used only when they are the user's own. Other owners come from the
// system-call seam, and from real chown too when the tests run as root.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>

#include "platform/file/fd.hpp"
#include "platform/file/file.hpp"
#include "platform/file/private_files.hpp"
#include "platform/file/system.hpp"
#include "platform/file_fixture.hpp"

using namespace tovra::platform::file;
using tovra::testing::FileTest;
namespace fs = std::filesystem;

namespace {

constexpr uid_t otherUser = 4242;
constexpr uid_t folderOwner = 1234;
// Stands for the user running the tests in the tables below.
constexpr uid_t us = static_cast<uid_t>(-1);

uid_t realUid(uid_t uid) { return uid == us ? ::geteuid() : uid; }

// The real calls, except that the files given an owner here report that
// owner, and fchmod fails when told to.
class Owners : public SystemCalls {
 public:
  int chmodFailure = 0;

  void Give(const std::string& path, uid_t uid) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    owners_[{st.st_dev, st.st_ino}] = uid;
  }

  int Lstat(const char* path, struct stat* st) override { return withOwner(SystemCalls::Lstat(path, st), st); }
  int Stat(const char* path, struct stat* st) override { return withOwner(SystemCalls::Stat(path, st), st); }
  int Fstat(int fd, struct stat* st) override { return withOwner(SystemCalls::Fstat(fd, st), st); }
  int Fchmod(int fd, mode_t mode) override {
    if (chmodFailure == 0) return SystemCalls::Fchmod(fd, mode);
    errno = chmodFailure;
    return -1;
  }

 private:
  int withOwner(int result, struct stat* st) const {
    if (result != 0) return result;
    auto found = owners_.find({st->st_dev, st->st_ino});
    if (found != owners_.end()) st->st_uid = found->second;
    return result;
  }
  std::map<std::pair<dev_t, ino_t>, uid_t> owners_;
};

// Who owns what: through the seam, or for real (root only).
enum class Ownership { Seam, Real };

const char* nameOf(Ownership o) { return o == Ownership::Seam ? "through the seam" : "for real"; }

std::vector<Ownership> ownerships() {
  if (::geteuid() == 0) return {Ownership::Seam, Ownership::Real};
  return {Ownership::Seam};
}

class PlantedLinks : public FileTest {
 protected:
  // Makes `path` owned by `uid` as the test's ownership says.
  void Own(Ownership how, Owners& seam, const std::string& path, uid_t uid) {
    if (how == Ownership::Seam) {
      seam.Give(path, realUid(uid));
    } else {
      ASSERT_EQ(::lchown(path.c_str(), realUid(uid), static_cast<gid_t>(-1)), 0) << path;
    }
  }
  void Clear() {
    for (auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }
};

}  // namespace

// "secret.conf" stands for a file only the user may write. "shared" is the
// folder where another user may have put "notes.txt", a link to it.
TEST_F(PlantedLinks, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderUid;
    uid_t linkUid;
    const char* savedAs;  // the name the save is given
    bool dangling;        // the link names a file that is not there
    bool followed;
  } cases[] = {
      {"another user's link in a sticky folder anyone may write", 01777, us, otherUser, "shared/notes.txt", false,
       false},
      {"a third user's link in such a folder of another user", 01777, folderOwner, otherUser, "shared/notes.txt", false,
       false},
      {"our own link there", 01777, us, us, "shared/notes.txt", false, true},
      {"the folder owner's link there", 01777, folderOwner, folderOwner, "shared/notes.txt", false, true},
      {"another user's dangling link there", 01777, us, otherUser, "shared/notes.txt", true, false},
      {"another user's link, not sticky", 0777, us, otherUser, "shared/notes.txt", false, true},
      {"another user's link, sticky but not writable by all", 01775, us, otherUser, "shared/notes.txt", false, true},
      {"our link to another user's link there", 01777, us, otherUser, "mine.txt", false, false},
      {"our link to our own link there", 01777, us, us, "mine.txt", false, true},
      {"another user's link, its folder reached through a link", 01777, us, otherUser, "alias/notes.txt", false, false},
  };
  for (Ownership how : ownerships()) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + nameOf(how);
      Clear();
      Owners seam;
      const char* target = c.dangling ? "missing.conf" : "secret.conf";
      Put(Path("secret.conf"), "the old secret\n");
      fs::create_directory(dir_ / "shared");
      fs::create_symlink(std::string("../") + target, dir_ / "shared/notes.txt");
      fs::create_symlink("shared/notes.txt", dir_ / "mine.txt");
      fs::create_directory_symlink("shared", dir_ / "alias");
      ASSERT_EQ(::chmod(Path("shared").c_str(), c.folderMode), 0);
      Own(how, seam, Path("shared"), c.folderUid);
      Own(how, seam, Path("shared/notes.txt"), c.linkUid);
      WriteOptions options;
      if (how == Ownership::Seam) options.system = &seam;

      auto r = WriteFileSafely(Path(c.savedAs), "the new text\n", options);

      EXPECT_TRUE(fs::is_symlink(dir_ / "shared/notes.txt")) << what;
      const std::string expectedTarget = c.followed ? "the new text\n" : (c.dangling ? "" : "the old secret\n");
      EXPECT_EQ(Get(Path(target)), expectedTarget) << what;
      if (c.followed) {
        EXPECT_TRUE(r.has_value()) << what << ": " << r.error().Message();
        continue;
      }
      ASSERT_FALSE(r.has_value()) << what;
      const std::string link = c.savedAs == std::string("mine.txt") ? "shared/notes.txt" : c.savedAs;
      EXPECT_EQ(r.error().Message(),
                fmt::format("\"{}\" is a link planted in a shared folder by another user; not followed", Path(link)))
          << what;
      EXPECT_EQ(Entries(), (std::vector<std::string>{"alias", "mine.txt", "secret.conf", "shared"})) << what;
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "shared"), fs::directory_iterator()), 1) << what;
    }
  }
}

// Another user swaps the name for a link between the save looking at it and
// opening it: nothing is written through that link.
TEST_F(PlantedLinks, ALinkPutInTheNameWhileSavingIsNotFollowed) {
  // Swaps "doc" for a link to "other" right before the save's first call of
  // one kind.
  class Swapping : public SystemCalls {
   public:
    Swapping(std::string doc, std::string other, bool atOpen) : doc_(doc), other_(other), atOpen_(atOpen) {}
    int Open(const char* path, int flags) override {
      if (atOpen_) swap();
      return SystemCalls::Open(path, flags);
    }
    int Mkostemp(char* pathTemplate, int flags) override {
      if (!atOpen_) swap();
      return SystemCalls::Mkostemp(pathTemplate, flags);
    }

   private:
    void swap() {
      if (std::exchange(swapped_, true)) return;
      const std::string link = doc_ + ".planted";
      EXPECT_EQ(::symlink(other_.c_str(), link.c_str()), 0);
      EXPECT_EQ(::rename(link.c_str(), doc_.c_str()), 0);
    }
    std::string doc_, other_;
    bool atOpen_;
    bool swapped_ = false;
  };
  struct Case {
    const char* what;
    bool hardLinked;  // written in place
  } cases[] = {{"in place", true}, {"through a temporary file", false}};
  for (const Case& c : cases) {
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    Put(Path("doc"), "old");
    Put(Path("other"), "not to be touched");
    if (c.hardLinked) fs::create_hard_link(Path("doc"), Path("second"));
    Swapping sys(Path("doc"), Path("other"), c.hardLinked);
    WriteOptions options;
    options.system = &sys;
    auto r = WriteFileSafely(Path("doc"), "new", options);
    EXPECT_EQ(Get(Path("other")), "not to be touched") << c.what;
    if (c.hardLinked) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().Message(), "Too many levels of symbolic links") << c.what;
      EXPECT_EQ(Get(Path("second")), "old") << c.what;
    } else {
      // The rename replaces the link itself.
      EXPECT_TRUE(r.has_value()) << c.what;
      EXPECT_FALSE(fs::is_symlink(dir_ / "doc")) << c.what;
      EXPECT_EQ(Get(Path("doc")), "new") << c.what;
    }
  }
}

TEST_F(PlantedLinks, APrivateFolderMustBeOursAndClosedToOthers) {
  struct Case {
    const char* what;
    std::optional<mode_t> existing;  // the folder's mode before; none: not there
    uid_t owner;
    bool isLink;          // the name is a link to a private folder of ours
    int chmodFailure;     // what fchmod fails with, 0: it works
    std::string refusal;  // after the folder's quoted name; empty: used
    mode_t modeAfter;
  } cases[] = {
      {"made afresh", std::nullopt, us, false, 0, "", 0700},
      {"ours, open to others", 0755, us, false, 0, "", 0700},
      {"another user's, open to all", 0777, otherUser, false, 0, "belongs to another user (uid 4242); not used", 0777},
      {"another user's, closed", 0700, otherUser, false, 0, "belongs to another user (uid 4242); not used", 0700},
      {"ours, open to all, cannot be narrowed", 0777, us, false, EPERM,
       "is open to others and could not be made 0700 (Operation not permitted); not used", 0777},
      {"a link to a private folder of ours", 0700, us, true, 0, "is a link; not used", 0700},
  };
  for (Ownership how : ownerships()) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + nameOf(how);
      Clear();
      const std::string folder = Path("state/tovra/recovery");
      const std::string real = c.isLink ? Path("elsewhere") : folder;
      Owners seam;
      seam.chmodFailure = c.chmodFailure;
      if (c.existing) {
        fs::create_directories(real);
        fs::create_directories(fs::path(folder).parent_path());
        ASSERT_EQ(::chmod(real.c_str(), *c.existing), 0);
        if (c.isLink) fs::create_directory_symlink(real, folder);
        Own(how, seam, real, c.owner);
      }
      // A chmod that fails can only be had through the seam.
      SystemCalls& sys = how == Ownership::Seam || c.chmodFailure != 0 ? seam : RealSystem();

      auto fd = OpenPrivateFolder(folder, sys);

      if (fd) ::close(*fd);
      if (c.refusal.empty()) {
        EXPECT_TRUE(fd.has_value()) << what << ": " << fd.error().Message();
      } else {
        ASSERT_FALSE(fd.has_value()) << what;
        EXPECT_EQ(fd.error().Message(), "the folder \"" + folder + "\" " + c.refusal) << what;
      }
      EXPECT_EQ(ModeOf(real), c.modeAfter) << what;
    }
  }
}
