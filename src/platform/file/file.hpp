#pragma once
// Reading a file whole and writing a file's whole content without risking
// the old content.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovra::platform::file {

class SystemCalls;

// What tells one version of a file from another: the file itself (device
// and inode) and its size and modification time. Another program that
// writes the file or puts another file in its place changes it.
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// The identity of the file a path names now, links followed; none when
// there is no such file or it cannot be looked at.
std::optional<Identity> IdentityOf(const std::string& path);

// Reads the whole file into one string, allocated once at the file's size.
// Only regular files are read: a directory fails with the system's "Is a
// directory", a FIFO, socket or device with "Not a regular file" (opening
// never waits for a writer). Errors carry the system's own wording, e.g.
// "No such file or directory". `identity`, when given, gets the file's
// identity as it was when the reading began.
//
// A large file is read in pieces on several threads; `onPiece`, when set, is
// shown each piece right after it is read, on the thread that read it (so
// calls come in any order and at once): the file's size as found on
// opening, the piece's offset and its bytes, which the result holds
// unchanged at that offset, unless the file changed size while it was read
// (the result then has another length). Small files are not shown at all.
using PieceRead = std::function<void(size_t fileSize, size_t offset, std::string_view bytes)>;
std::expected<std::string, Error> ReadWholeFile(const std::string& path, const PieceRead& onPiece = {},
                                                Identity* identity = nullptr);

// Produces the bytes to write: calls `emit` with each piece in order and
// stops early when it returns false.
using ChunkSource = std::function<void(const std::function<bool(std::string_view)>& emit)>;

// A text to write: its length in bytes, and the pieces that make it up.
struct Content {
  int64_t size = 0;
  ChunkSource chunks;
};

struct WriteOptions {
  // The calls to make; null for the real ones. Tests pass calls that fail.
  SystemCalls* system = nullptr;
  // A FIFO or device that takes nothing for this long fails the save, so a
  // pipe nobody drains cannot hang the editor.
  std::chrono::milliseconds stallLimit{5000};
  // An in-place write keeps the old content in memory up to this size and
  // in a copy beside the file beyond it (in memory where no copy can be made).
  int64_t memoryBackupLimit = int64_t{64} << 20;
};

struct Written {
  int64_t bytes = 0;
  // The written file's identity; none for a FIFO or device.
  std::optional<Identity> identity;
};

// Writes `content` as the whole content of `path`.
//
// A symbolic link is followed to its final target and the link stays. A
// regular file is replaced atomically: the bytes go to a temporary file in
// the same directory, which gets the old file's owner, group, mode and
// extended attributes (ACLs among them; a new file 0644 less the umask), is
// synced and renamed over the target. When that cannot keep the file's
// identity (a FIFO or device, a file with several hard links, an owner,
// group or attribute that cannot be given to a new file, a directory that
// takes no new file) the bytes are written in place: room for them is
// reserved first, the old content is kept until the new is written and
// synced, and put back when any step fails. Either way a failed save leaves
// the old content whole and no temporary file behind.
std::expected<Written, Error> WriteFileSafely(const std::string& path, const Content& content,
                                              const WriteOptions& options = {});

// Convenience for a single piece of text.
std::expected<Written, Error> WriteFileSafely(const std::string& path, std::string_view data,
                                              const WriteOptions& options = {});

// Async-signal-safe: removes the temporary file of a save in progress, for
// the fatal-signal path, which ends the process before the save can clean
// up after itself.
void RemoveUnfinishedSave() noexcept;
// Has the process's signal policy run RemoveUnfinishedSave before a fatal
// end. For start-up, before the handlers are installed.
void RemoveUnfinishedSaveOnFatalEnd();

}  // namespace tovra::platform::file
