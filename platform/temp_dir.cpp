/*
 * Picks the directory the disk tests write to. probeDirectory classifies a path by stat, access
 * and its file system type, and diskTempDir tries /tmp and then /var/tmp through a probe that
 * tests can replace; the no-argument form reads $TMPDIR first.
 */
#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host_state.h"

namespace ostvale::platform {

DirectoryKind probeDirectory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      ::access(path.c_str(), W_OK | X_OK) != 0)
    return DirectoryKind::unusable;
  // A file system whose type cannot be asked counts as a disk.
  return isMemoryFileSystem(path).value_or(false) ? DirectoryKind::memory : DirectoryKind::disk;
}

std::string diskTempDir(const std::optional<std::string>& tmpdir, const DirectoryProbe& probe) {
  if (tmpdir && !tmpdir->empty()) return *tmpdir;
  for (const char* dir : {"/tmp", "/var/tmp"}) {
    if (probe(dir) == DirectoryKind::disk) return dir;
  }
  return "/tmp";
}

std::string diskTempDir() {
  const char* tmpdir = std::getenv("TMPDIR");
  return diskTempDir(tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt);
}

}  // namespace ostvale::platform
