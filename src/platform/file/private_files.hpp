#pragma once
// Files only the user may read, written in one go when the editor must end:
// no staging copy of the text, no allocation per piece, so they can still be
// written when memory has run out.
#include <cstdint>
#include <expected>
#include <string>

#include "core/error.hpp"
#include "platform/file/file.hpp"
#include "platform/file/system.hpp"

namespace tovra::platform::file {

// Opens the folder at `path` for the user's private state (recovery copies,
// the journal), making it and any missing parents with mode 0700. A folder
// that exists must be the user's own and no link, and is narrowed to 0700
// when others could reach it; otherwise it is refused with an error that
// says why and names the folder, for the caller to put on standard error.
// The descriptor is the caller's to close.
std::expected<int, Error> OpenPrivateFolder(const std::string& path, SystemCalls& sys = RealSystem());

// A file made by WriteNewPrivateFile.
struct NewFile {
  std::string Name;  // the name it has now
  int64_t Written = 0;
  // A write or the sync failed; the file holds what was written so far,
  // under its name followed by ".incomplete".
  MaybeError Failure;
};

// Creates a file in the folder `folderFd` with mode 0600, named `name`, or
// `name` followed by "-2", "-3", ... when that is taken (a file is never
// replaced), and writes the pieces of `source` to it. The bytes go to the
// name followed by ".incomplete", which becomes the name once they are all
// written and synced, so a file under its name is always whole. Fails only
// when no file could be made. The pieces are gathered into one write, so
// each must stay valid until this returns (views into a text store do).
std::expected<NewFile, Error> WriteNewPrivateFile(int folderFd, const std::string& name, const ChunkSource& source);

}  // namespace tovra::platform::file
