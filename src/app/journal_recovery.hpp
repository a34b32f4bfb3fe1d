#pragma once
// Turning the journals of editors that are gone into recovery copies, and
// keeping the state folders from growing without end.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace tovra::app {

// What became of one journal.
struct JournalOutcome {
  enum class Kind {
    InUse,       // its editor still runs (it holds the journal's lock)
    Copied,      // the text is in Copy; the journal is gone
    CopiedPart,  // what verified is in Copy; the journal is kept beside it
    Aside,       // nothing could be replayed (another format, damage, or
                 // the file it starts from changed): kept in the recovery folder
    Empty,       // it held no text yet; removed
    Failed,      // no copy could be written; the journal stays for next time
  };
  Kind What = Kind::Empty;
  // Kept on purpose by an editor that ended by a quit or closed the text:
  // not announced at start-up.
  bool Kept = false;
  std::string Copy;
  std::optional<core::Error> Failure;
};

// Replays the journal at `path` into a new copy in `recoveryFolder`, unless
// another process holds its lock.
JournalOutcome RecoverJournal(const std::string& path, const std::string& recoveryFolder);

// What start-up found.
struct StartUpRecovery {
  int Announced = 0;  // texts recovered from editors that did not quit
  int Aside = 0;      // journals kept whole or in part beside the copies
  std::string Folder;
};

// Every journal in `journalFolder` whose editor is gone. A missing folder
// is nothing to do and is not made.
StartUpRecovery RecoverJournals(const std::string& journalFolder, const std::string& recoveryFolder);

// Removes copies and journals of editors that are gone older than `maxAge`,
// then the oldest until all of them take no more than `maxBytes`.
void RemoveOldState(const std::string& journalFolder, const std::string& recoveryFolder,
                    std::chrono::seconds maxAge = std::chrono::hours(24 * 14), int64_t maxBytes = int64_t{2} << 30);

// "Recovered 2 unsaved texts into ~/.local/state/tovra/recovery/", with the
// journals kept aside when there are any; empty when nothing was recovered
// or kept.
std::string RecoveryMessage(const StartUpRecovery& found, const std::string& home);

}  // namespace tovra::app
