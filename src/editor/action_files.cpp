// Saving the current buffer to a file and loading a file into it.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/checksum.hpp"
#include "editor/action_callbacks.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "platform/file/file.hpp"

namespace tovra::editor::actions {
namespace {

// The buffer's text piece by piece, straight from its store: a large buffer
// is not copied into one string to be written. The pieces are summed as
// they go out, into `sum` once a pass over them ends.
platform::file::Content textOf(const buffer::Buffer& b, uint64_t& sum) {
  return {buffer::Len(b), [&b, &sum](const std::function<bool(std::string_view)>& emit) {
            if (!b.Rope) return;
            core::StreamChecksum pass;
            bool whole = true;
            b.Rope->ForEachChunk(0, b.Rope->Len(), [&](std::string_view piece) {
              pass.Add(piece);
              return whole = emit(piece);
            });
            if (whole) sum = pass.Result();
          }};
}

buffer::FileStamp stampOf(const std::optional<platform::file::Identity>& id) {
  if (!id) return {};
  return {true, id->device, id->inode, id->size, id->modifiedNs};
}

// Whether the file at the buffer's path is no longer the one it last read
// or wrote. A file that is gone is not a change: saving makes it again.
bool changedOnDisk(const buffer::Buffer& b) {
  if (!b.OnDisk.Known) return false;
  auto now = platform::file::IdentityOf(b.Path);
  return now && stampOf(now) != b.OnDisk;
}

}  // namespace

void SaveBuffer(Model* m, const Args& args) {
  buffer::Buffer* b = m->BM.Current();
  if (!b) return;
  bool named = !args.empty() && !args[0].empty();
  if (!named && b->Path.empty()) {
    NotifyFailure(m, "Missing filename argument for save");
    return;
  }
  // The new name sticks even when the write fails, so the next save retries
  // it. What the buffer knew of its old file says nothing about the new one.
  if (named && args[0] != b->Path) {
    b->Path = args[0];
    b->OnDisk = {};
  }
  auto saveFailed = [&](std::string_view reason) {
    NotifyFailure(m, fmt::format("Could not save to file \"{}\": {}", b->Path, reason));
  };
  if (changedOnDisk(*b)) {
    // Asked once: the next save overwrites whatever is there.
    b->OnDisk = {};
    saveFailed("it changed on disk since it was read; save again to overwrite it");
    return;
  }
  uint64_t sum = core::TextChecksum({});
  auto written = platform::file::WriteFileSafely(b->Path, textOf(*b, sum));
  if (!written) {
    saveFailed(written.error().Message());
    return;
  }
  b->OnDisk = stampOf(written->identity);
  buffer::MarkInFile(*b);
  b->FileChecksumKnown = true;
  b->FileChecksum = sum;
  Notify(m, MessageLevel::Info, fmt::format("Wrote {} bytes to \"{}\"", written->bytes, b->Path));
}

void EditFile(Model* m, const Args& args) {
  if (args.empty()) {
    NotifyFailure(m, "Did not specify path for edit");
    return;
  }
  const std::string& path = args[0];
  // The store takes the string over, so the file's bytes are held once, and
  // its pieces are counted on the reading threads as they arrive; the buffer
  // is only touched once the whole file is read.
  buffer::RopeLoader loader;
  std::unique_ptr<core::BlockChecksum> sum;
  std::once_flag sized;
  platform::file::Identity identity;
  auto bytes = platform::file::ReadWholeFile(
      path,
      [&](size_t size, size_t offset, std::string_view piece) {
        loader.Read(size, offset, piece);
        std::call_once(sized, [&] { sum = std::make_unique<core::BlockChecksum>(size); });
        sum->Add(size, offset, piece);
      },
      &identity);
  if (!bytes) {
    NotifyFailure(m, fmt::format("Could not edit file \"{}\": {}", path, bytes.error().Message()));
    return;
  }
  buffer::Buffer* b = m->BM.Current();
  if (!b) return;
  try {
    // A large file was summed while it was read; a small one is summed now,
    // while it is still in the cache. A text of another length than the
    // file had when opened changed while it was read: no sum is its base.
    const auto after = platform::file::IdentityOf(path);
    const bool whole = bytes->size() == static_cast<size_t>(identity.size) && after && *after == identity;
    const bool summed = sum && sum->Complete();
    b->FileChecksumKnown = whole && (summed || !sum);
    b->FileChecksum = summed ? sum->Result() : sum ? 0 : core::TextChecksum(*bytes);
    buffer::InstallText(*b, buffer::LoadText(std::move(*bytes), &loader));
    b->Path = path;
    b->OnDisk = stampOf(identity);
    buffer::MarkInFile(*b);
  } catch (const std::bad_alloc&) {
    // Building the store ran out of memory; the buffer was not touched yet.
    NotifyFailure(m, fmt::format("Could not edit file \"{}\": {}", path, std::strerror(ENOMEM)));
  }
}

}  // namespace tovra::editor::actions
