#pragma once
// Recovery copies: when the editor must end without a normal quit (a
// hang-up, a termination signal, a lost terminal, a fatal error), the text
// of every buffer that exists nowhere else is written to a folder of its
// own first, whole and byte for byte.
#include <cstddef>
#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovra::buffer {
struct BufferManager;
}

namespace tovra::app {

// Where the editor keeps its state: $XDG_STATE_HOME/tovra, by default
// $HOME/.local/state/tovra.
std::expected<std::string, core::Error> StateFolder();
// Its folder "recovery".
std::expected<std::string, core::Error> RecoveryFolder();

// The name of a copy of the text of the file at `path` (or of buffer
// `index` when the path is empty) kept by process `pid` at `when`: the file's
// name with the process id and the time, as "notes.txt.4711.20261231T104500Z".
std::string CopyName(std::string_view path, size_t index, int pid, std::time_t when = std::time(nullptr));

// What became of one buffer's text.
struct RecoveryCopy {
  std::string Buffer;  // its file's path, or "buffer N" for one without a file
  std::string Path;    // the copy, once one was begun
  std::optional<core::Error> Failure;
  size_t Index = 0;  // the buffer's place in the list
};

// Writes every buffer of `bm` that holds unsaved text (buffer::HasUnsavedText)
// into `folder`, made 0700 when missing: one file each, 0600, named after
// its file (or "buffer-N") with the process id and the time, such as
// "notes.txt.4711.20261231T104500Z". A copy is written under its name
// followed by ".incomplete" and renamed once whole, so one that could not be
// finished keeps what was written under that name. The text goes straight
// from each buffer's store to the file.
std::vector<RecoveryCopy> WriteRecoveryCopies(const buffer::BufferManager& bm, const std::string& folder);

// The same into RecoveryFolder(); a folder that cannot be found fails every copy.
std::vector<RecoveryCopy> WriteRecoveryCopies(const buffer::BufferManager& bm);

// One line per copy, for standard error once the terminal is given back;
// names are quoted with escapes, so no control byte reaches the terminal.
std::string RecoveryReport(const std::vector<RecoveryCopy>& copies);

// The way out when the editor must end without a normal quit: writes the
// recovery copies (a failure to write them stops nothing), gives the
// terminal back, then says on standard error why the editor ends and where
// the copies are. Answers what became of each text.
std::vector<RecoveryCopy> KeepUnsavedText(const buffer::BufferManager& bm, std::string_view why,
                                          const std::function<void()>& giveTerminalBack);

}  // namespace tovra::app
