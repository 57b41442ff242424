#pragma once

// Three small values the upload carries besides the measurements: an
// anonymous, stable machine identifier, a fresh nonce per document and the
// size class of the system disk.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "upload/build_settings.h"

namespace ostvale::upload {

// A text computed by the first caller of `get()`: callers that ask while it
// is being computed wait for it, and every caller reads the same text.
class ComputedOnce {
 public:
  explicit ComputedOnce(std::function<std::string()> compute) : compute_(std::move(compute)) {}
  ComputedOnce(const ComputedOnce&) = delete;
  ComputedOnce& operator=(const ComputedOnce&) = delete;

  const std::string& get();

 private:
  std::function<std::string()> compute_;
  std::once_flag once_;
  std::string value_;
};

struct MachineIdentity {
  // The identifier of this machine: 32 lowercase hexadecimal characters,
  // computed on first use and the same text for every later caller in the
  // process; several threads may ask first at once. Kept in memory only.
  static const std::string& id();

  // The first 32 hexadecimal characters of SHA-256(salt + hardware value),
  // from the system under `root` (a directory standing in for "/").
  static std::string compute(const std::string& root = "/",
                             std::string_view salt = buildSettings().machineIdentitySalt);

  // The value that is hashed, first found of: /etc/machine-id and
  // /var/lib/dbus/machine-id (32 hexadecimal characters), the firmware's
  // product UUID, the host name, the board name, else "unknown-linux".
  static std::string hardwareValue(const std::string& root);
};

// 32 lowercase hexadecimal characters from 16 bytes of the kernel's
// cryptographic random source; new on every call, never fails.
std::string randomNonce();

// The size class in decimal GB of a disk of `capacityBytes`: the first of
// 64, 128, 256, 512, 1000, 2000, 4000, 8000, 16000 that is at least its size,
// above that its size rounded up to whole thousands; 1 for no capacity.
int64_t diskSizeClass(int64_t capacityBytes);

// The size class of the volume that holds `path` ("/" for the system
// volume); 1 when its capacity cannot be read.
int64_t systemDiskGB(const std::string& path = "/");

}  // namespace ostvale::upload
