#pragma once
// A fresh directory per file-layer test, with small helpers to put, get and
// list files in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tovra::testing {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class FileTest : public ::testing::Test, protected TempDir {
 protected:
  FileTest() : TempDir("file") {}

  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // The names in the directory, so a leftover temporary file shows up.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool IsRoot() { return ::geteuid() == 0; }

  const fs::path& dir_ = path();
};

// The editor ignores SIGPIPE and SIGXFSZ, so that a closed pipe and the
// file-size limit fail a write (EPIPE, EFBIG) instead of ending it.
class WriteFaultTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
  }
};

}  // namespace tovra::testing
