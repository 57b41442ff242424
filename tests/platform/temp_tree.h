#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/temp_dir.h"

namespace ostvale::testing {

// A private directory that disappears with the test; `write` builds a small
// stand-in for "/" file by file.
class TempTree {
 public:
  explicit TempTree(const std::string& base = std::filesystem::temp_directory_path().string()) {
    std::string pattern = base + "/ostvale-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    EXPECT_FALSE(root_.empty()) << "no temporary directory under " << base;
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

 private:
  std::string root_;
};

// $TMPDIR set to `value`, or unset for nothing, until the object goes; then
// as it was.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::optional<std::string>& value) {
    if (const char* saved = std::getenv("TMPDIR")) saved_ = saved;
    if (value)
      ::setenv("TMPDIR", value->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;
  ~ScopedTmpdir() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

// A base directory for tests that write files through the disk tests: the
// one the disk tests choose in a run, so it is on a disk unless $TMPDIR
// points into memory, where the program refuses to measure too.
inline std::string diskBackedBase() { return platform::diskTempDir(); }

}  // namespace ostvale::testing
