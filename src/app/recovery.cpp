#include "app/recovery.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "buffer/buffer.hpp"
#include "platform/dump/dump.hpp"
#include "platform/file/fd.hpp"
#include "platform/file/private_files.hpp"
#include "script/extension_paths.hpp"

namespace tovra::app {
namespace {

// Room for the process id, the time and the suffixes within a file name.
constexpr size_t maxBaseBytes = 200;

// The name a copy starts from: the file's own name, without control bytes
// and leading dots (a copy should not hide from ls), or "buffer-N".
std::string baseName(std::string_view path, size_t index) {
  std::string base(path.substr(path.rfind('/') + 1));
  for (char& c : base) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  base.erase(0, base.find_first_not_of('.'));
  if (base.empty()) return "buffer-" + std::to_string(index);
  if (base.size() > maxBaseBytes) {
    size_t cut = maxBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    base.resize(cut);
  }
  return base;
}

// ".4711.20261231T104500Z": the process and the moment, in UTC.
std::string nameSuffix(int pid, std::time_t when) {
  std::tm utc{};
  char stamp[32] = "";
  if (gmtime_r(&when, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string suffix = ".";
  suffix += std::to_string(pid);
  suffix += '.';
  suffix += stamp;
  return suffix;
}

platform::file::ChunkSource textOf(const buffer::Buffer& b) {
  return [&b](const std::function<bool(std::string_view)>& emit) {
    if (b.Rope) b.Rope->ForEachChunk(0, b.Rope->Len(), emit);
  };
}

// Writes one copy; two buffers of files with the same name get "-2" and so on.
void writeCopy(int folderFd, const std::string& folder, const buffer::Buffer& b, const std::string& name,
               RecoveryCopy& copy) {
  auto made = platform::file::WriteNewPrivateFile(folderFd, name, textOf(b));
  if (!made) {
    copy.Failure = made.error();
    return;
  }
  copy.Path = folder + "/" + made->Name;
  copy.Failure = made->Failure;
}

// The buffers with unsaved text, each with its record to fill.
struct Unsaved {
  std::vector<size_t> indices;
  std::vector<RecoveryCopy> copies;
};

Unsaved findUnsaved(const buffer::BufferManager& bm) {
  Unsaved found;
  for (size_t i = 0; i < bm.Buffers.size(); ++i) {
    const buffer::Buffer& b = bm.Buffers[i];
    if (!buffer::HasUnsavedText(b)) continue;
    found.indices.push_back(i);
    found.copies.push_back(
        {b.Path.empty() ? "buffer " + std::to_string(i) : platform::dump::Quote(b.Path), "", {}, i});
  }
  return found;
}

}  // namespace

std::expected<std::string, core::Error> StateFolder() {
  // Only an absolute XDG_STATE_HOME counts; a relative one is ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return script::joinPath(state, "tovra");
  auto home = script::homeDirectory();
  if (!home) return std::unexpected(home.error());
  return script::joinPath(*home, ".local/state/tovra");
}

std::expected<std::string, core::Error> RecoveryFolder() {
  auto state = StateFolder();
  if (!state) return state;
  return *state + "/recovery";
}

std::string CopyName(std::string_view path, size_t index, int pid, std::time_t when) {
  return baseName(path, index) + nameSuffix(pid, when);
}

std::vector<RecoveryCopy> WriteRecoveryCopies(const buffer::BufferManager& bm, const std::string& folder) {
  Unsaved unsaved = findUnsaved(bm);
  if (unsaved.copies.empty()) return {};
  auto folderFd = platform::file::OpenPrivateFolder(folder);
  if (!folderFd) {
    for (RecoveryCopy& copy : unsaved.copies) copy.Failure = folderFd.error();
    return unsaved.copies;
  }
  platform::file::FdGuard guard(*folderFd);
  // One moment for the whole set, so copies of files with the same name
  // are told apart by "-2" even when the clock turns a second between them.
  const std::time_t now = std::time(nullptr);
  for (size_t k = 0; k < unsaved.indices.size(); ++k) {
    const buffer::Buffer& b = bm.Buffers[unsaved.indices[k]];
    writeCopy(guard.Get(), folder, b, CopyName(b.Path, unsaved.indices[k], ::getpid(), now), unsaved.copies[k]);
  }
  ::fsync(guard.Get());  // the new names, as the data already is
  return unsaved.copies;
}

std::vector<RecoveryCopy> WriteRecoveryCopies(const buffer::BufferManager& bm) {
  auto folder = RecoveryFolder();
  if (folder) return WriteRecoveryCopies(bm, *folder);
  Unsaved unsaved = findUnsaved(bm);
  for (RecoveryCopy& copy : unsaved.copies) copy.Failure = folder.error();
  return unsaved.copies;
}

std::string RecoveryReport(const std::vector<RecoveryCopy>& copies) {
  std::string report;
  for (const RecoveryCopy& copy : copies) {
    std::string path = platform::dump::Quote(copy.Path);
    if (!copy.Failure) {
      report += "tovra: the unsaved text of " + copy.Buffer + " is kept in " + path + "\n";
    } else if (copy.Path.empty()) {
      report += "tovra: could not keep the unsaved text of " + copy.Buffer + ": " + copy.Failure->Message() + "\n";
    } else {
      report += "tovra: could not keep all the unsaved text of " + copy.Buffer + " (" + copy.Failure->Message() +
                "); what was written is in " + path + "\n";
    }
  }
  return report;
}

std::vector<RecoveryCopy> KeepUnsavedText(const buffer::BufferManager& bm, std::string_view why,
                                          const std::function<void()>& giveTerminalBack) {
  std::string report = "tovra: " + std::string(why) + "\n";
  std::vector<RecoveryCopy> copies;
  try {
    copies = WriteRecoveryCopies(bm);
    report += RecoveryReport(copies);
  } catch (const std::exception& e) {
    report += std::string("tovra: could not keep the unsaved text: ") + e.what() + "\n";
  }
  giveTerminalBack();
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  return copies;
}

}  // namespace tovra::app
