#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_state.h"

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

// A base directory on a real disk for tests that write files through the
// disk tests, which refuse a RAM-backed one: $TMPDIR or /tmp, else /var/tmp.
inline std::string diskBackedBase() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  return platform::isMemoryFileSystem(base).value_or(false) ? "/var/tmp" : base;
}

}  // namespace ostvale::testing
