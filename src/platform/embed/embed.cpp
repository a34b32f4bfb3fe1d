#include "platform/embed/embed.hpp"

namespace tovra::platform::embed {

namespace {
// Cleans a relative path the way a file system would read it: empty and "."
// parts dropped, ".." taking back the part before it.
std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}
}  // namespace

namespace {
const File* find(std::span<const File> files, std::string_view path) {
  std::string clean = cleanPath(path);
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
