#include "platform/embed/embed.hpp"

#include "core/strings.hpp"

namespace tovra::platform::embed {

namespace {
const File* find(std::span<const File> files, std::string_view path) {
  // The files' paths are relative to the set's root, and ".." does not lead
  // out of it: the path is cleaned as one under "/", without that "/".
  std::string rooted;
  rooted.reserve(path.size() + 1);
  rooted += '/';
  rooted += path;
  const std::string clean = core::CleanPath(rooted).substr(1);
  for (const File& f : files) {
    if (f.Path == clean) return &f;
  }
  return nullptr;
}
}  // namespace

std::expected<std::string_view, Error> ReadFile(std::span<const File> files, std::string_view path) {
  if (const File* f = find(files, path)) return f->Content;
  return std::unexpected(Error("open " + std::string(path) + ": file does not exist"));
}

}  // namespace tovra::platform::embed
