#pragma once

#include <string>
#include <string_view>

namespace ostvale::platform {

// Readers of what the machine is, each over `root` (a directory standing in
// for "/"). Every one gives the empty text when the value cannot be read.

// One variable of an os-release file ("NAME", "VERSION_ID", ...), unquoted.
std::string osReleaseValue(std::string_view osRelease, std::string_view key);

// The operating system's name and version as people read it, e.g. "Debian
// GNU/Linux 12 (bookworm)": PRETTY_NAME, else NAME and VERSION_ID, from
// /etc/os-release or, without it, /usr/lib/os-release.
std::string osNameAndVersion(const std::string& root = "/");

// The computer's product name from the firmware tables (DMI).
std::string systemModelName(const std::string& root = "/");

// The mainboard's name from the firmware tables: the nearest this platform
// has to a model identifier.
std::string systemModelIdentifier(const std::string& root = "/");

// The model of the first block device, in name order, that is backed by
// hardware and reports one (loop, zram and device-mapper devices have none).
std::string storageModel(const std::string& root = "/");

}  // namespace ostvale::platform
