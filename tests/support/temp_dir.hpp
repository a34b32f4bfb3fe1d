#pragma once
// A fresh directory under the system's temporary folder, removed with all it
// holds when the object ends (write permission given back first, so a test
// that took it away still leaves nothing behind).
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace tovra::testing {

class TempDir {
 public:
  // The directory's name starts with "tovra-" and the prefix.
  explicit TempDir(std::string_view prefix = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tovra-" + std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  // Whole files, byte for byte.
  static void Put(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The files of a folder by name, with their bytes; none where there is no
  // such folder.
  static std::map<std::string, std::string> GetAll(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
      files[entry.path().filename().string()] = Get(entry.path());
    return files;
  }

 private:
  std::filesystem::path dir_;
};

// A temporary folder that is $HOME while the object lives.
class TempHome : public TempDir {
 public:
  TempHome() : TempDir("home") {
    if (const char* saved = std::getenv("HOME")) saved_ = saved;
    ::setenv("HOME", path().c_str(), 1);
  }
  ~TempHome() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace tovra::testing
