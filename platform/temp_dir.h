#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostvale::platform {

// What a directory offers a test that writes files to measure a disk.
enum class DirectoryKind {
  disk,      // can be written, and its files live on a device
  memory,    // can be written, but its files live in memory (tmpfs, ramfs)
  unusable,  // missing, not a directory, or not writable
};

using DirectoryProbe = std::function<DirectoryKind(const std::string& path)>;

// The real file system's answer for `path`.
DirectoryKind probeDirectory(const std::string& path);

// Where the disk tests write their files. `tmpdir` (the user's $TMPDIR) when
// set and not empty, taken as it is: the user chose it. Otherwise /tmp when
// it is on a disk; many distributions mount it in memory, and then /var/tmp,
// which the file-system hierarchy keeps on a disk because its files outlive
// a reboot. When neither is on a disk, /tmp, for the tests to refuse with
// their reason.
std::string diskTempDir(const std::optional<std::string>& tmpdir,
                        const DirectoryProbe& probe = probeDirectory);

// The same for this process's $TMPDIR.
std::string diskTempDir();

}  // namespace ostvale::platform
