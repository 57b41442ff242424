/*
 * Checks how a temporary directory for disk-backed work is chosen, and how a directory is classed
 * as disk, memory or unusable. diskTempDir takes the $TMPDIR value and a probe callback. The table
 * test fakes that probe with a map, so every /tmp and /var/tmp combination runs without the file
 * system. The other tests use the real environment through ScopedTmpdir and real directories
 * through TempTree.
 */
#include "platform/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/host_state.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

using Kind = DirectoryKind;

TEST(DiskTempDir, TmpdirElseTheFirstSystemDirectoryOnADisk) {
  struct Case {
    const char* name;
    std::optional<std::string> tmpdir;
    Kind tmp;
    Kind varTmp;
    std::string chosen;
  };
  // The table follows these rules. A non-empty $TMPDIR wins. Otherwise /tmp is taken if it is on
  // disk, then /var/tmp if it is on disk. Failing both, /tmp is the fallback, even when it is in
  // memory or unusable.
  const Case cases[] = {
      {"TMPDIR set", "/scratch", Kind::disk, Kind::disk, "/scratch"},
      // The user's choice stands; the disk tests refuse it and say why.
      {"TMPDIR set in memory", "/dev/shm", Kind::memory, Kind::disk, "/dev/shm"},
      {"TMPDIR empty counts as unset", "", Kind::memory, Kind::disk, "/var/tmp"},
      {"unset, /tmp on a disk", std::nullopt, Kind::disk, Kind::disk, "/tmp"},
      {"unset, /tmp on a disk, /var/tmp missing", std::nullopt, Kind::disk, Kind::unusable, "/tmp"},
      {"unset, /tmp in memory", std::nullopt, Kind::memory, Kind::disk, "/var/tmp"},
      {"unset, /tmp in memory, /var/tmp missing or unwritable", std::nullopt, Kind::memory,
       Kind::unusable, "/tmp"},
      {"unset, /tmp and /var/tmp in memory", std::nullopt, Kind::memory, Kind::memory, "/tmp"},
      {"unset, /tmp unwritable", std::nullopt, Kind::unusable, Kind::disk, "/var/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A path the map does not hold probes as unusable, so a probe of any other path would stand
    // out.
    std::map<std::string, Kind> tree = {{"/tmp", c.tmp}, {"/var/tmp", c.varTmp}};
    std::vector<std::string> asked;
    std::string chosen = diskTempDir(c.tmpdir, [&](const std::string& path) {
      asked.push_back(path);
      auto it = tree.find(path);
      return it == tree.end() ? Kind::unusable : it->second;
    });
    EXPECT_EQ(chosen, c.chosen);
    // $TMPDIR is the user's word: the file system is asked only without it.
    EXPECT_EQ(asked.empty(), c.tmpdir && !c.tmpdir->empty());
  }
}

TEST(DiskTempDir, ReadsThisProcesssTmpdir) {
  {
    testing::ScopedTmpdir tmpdir("/chosen/by/the/user");
    EXPECT_EQ(diskTempDir(), "/chosen/by/the/user");
  }
  testing::ScopedTmpdir unset(std::nullopt);
  // With $TMPDIR unset, the no-argument form must agree with an explicit nullopt, so it reads the
  // environment and probes the real directories.
  EXPECT_EQ(diskTempDir(), diskTempDir(std::nullopt));
}

TEST(ProbeDirectory, TellsDiskMemoryAndUnusableApart) {
  // The tree is made under /var/tmp, not the default temporary path, because its root is expected
  // to probe as disk.
  testing::TempTree tree("/var/tmp");
  EXPECT_EQ(probeDirectory(tree.root()), Kind::disk);
  EXPECT_EQ(probeDirectory(tree.path("missing")), Kind::unusable);
  tree.write("file", "not a directory");
  EXPECT_EQ(probeDirectory(tree.path("file")), Kind::unusable);
  // The memory case is checked only where /dev/shm is known to be a memory file system.
  // value_or(false) counts an undecidable answer as not memory.
  if (isMemoryFileSystem("/dev/shm").value_or(false)) {
    EXPECT_EQ(probeDirectory("/dev/shm"), Kind::memory);
  }
  if (::geteuid() != 0) {  // the superuser writes into a read-only directory anyway
    std::filesystem::create_directory(tree.path("locked"));
    // Read and search are allowed but writing is not, so the probe's write fails and it reports
    // unusable.
    std::filesystem::permissions(tree.path("locked"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
    EXPECT_EQ(probeDirectory(tree.path("locked")), Kind::unusable);
    // Write permission is restored so that TempTree's destructor can remove the directory.
    std::filesystem::permissions(tree.path("locked"), std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace ostvale::platform
