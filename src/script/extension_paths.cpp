#include "script/extension_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/strings.hpp"

namespace tovra::script {

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return core::CleanPath(name);
  if (name.empty()) return core::CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return core::CleanPath(joined);
}

std::string dirPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return core::CleanPath(path.substr(0, slash));
}

std::expected<std::string, core::Error> homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return std::unexpected(core::Error("cannot find the home directory: HOME is not set and the user has no entry"));
}

}  // namespace tovra::script
