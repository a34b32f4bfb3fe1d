#pragma once
// Reading a file whole and writing a file's whole content without risking
// the old content.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovra::platform::file {

// Reads the whole file into one string, allocated once at the file's size.
// Only regular files are read: a directory fails with the system's "Is a
// directory", a FIFO, socket or device with "Not a regular file" (opening
// never waits for a writer). Errors carry the system's own wording, e.g.
// "No such file or directory".
//
// A large file is read in pieces on several threads; `onPiece`, when set, is
// shown each piece right after it is read, on the thread that read it (so
// calls come in any order and at once): the file's size as found on
// opening, the piece's offset and its bytes, which the result holds
// unchanged at that offset, unless the file changed size while it was read
// (the result then has another length). Small files are not shown at all.
using PieceRead = std::function<void(size_t fileSize, size_t offset, std::string_view bytes)>;
std::expected<std::string, Error> ReadWholeFile(const std::string& path, const PieceRead& onPiece = {});

// Produces the bytes to write: calls `emit` with each piece in order and
// stops early when it returns false.
using ChunkSource = std::function<void(const std::function<bool(std::string_view)>& emit)>;

// The write(2) used for the content; tests swap it to fail halfway.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Writes the pieces of `source` as the whole content of `path` and answers
// the number of bytes written.
//
// A symbolic link is followed to its final target and the link stays. A
// regular file is replaced atomically: the bytes go to a temporary file in
// the same directory, which gets the old file's mode, owner and group (a new
// file 0644 less the umask), is synced and renamed over the target; the old
// content survives any failure. When that cannot keep the file's identity (a
// FIFO or device, a file with several hard links, an owner or group that
// cannot be given to a new file, a directory that takes no new file) the
// bytes are written in place and the file cut to their length afterwards.
std::expected<int64_t, Error> WriteFileSafely(const std::string& path, const ChunkSource& source,
                                              const WriteCall& write = {});

// Convenience for a single piece of text.
std::expected<int64_t, Error> WriteFileSafely(const std::string& path, std::string_view data,
                                              const WriteCall& write = {});

}  // namespace tovra::platform::file
