/*
 * Derives the upload's machine identifier, its per-document nonce and its disk size class from the
 * running system. The identifier hashes a salt plus the first usable hardware value found under a
 * root directory. id() caches that result once per process through a function-local ComputedOnce.
 */
#include "upload/machine_identity.h"

#include <sys/random.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <random>

#include "extended/hashing.h"
#include "platform/system_info.h"
#include "platform/text_file.h"
#include "upload/platform_texts.h"

namespace ostvale::upload {
namespace {

bool isMachineIdText(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A machine-id file holds "uninitialized" early in the first boot and may be
// empty on images meant to be copied; only a real identifier counts.
std::string machineIdFile(const std::string& root, std::string_view path) {
  // Anything other than exactly 32 hexadecimal digits, in either case, reads as empty, so the next
  // source is tried.
  std::string value = platform::readAttribute(root, path);
  return isMachineIdText(value) ? value : std::string();
}

}  // namespace

std::string MachineIdentity::hardwareValue(const std::string& root) {
  for (std::string value : {
           machineIdFile(root, "etc/machine-id"),
           machineIdFile(root, "var/lib/dbus/machine-id"),
           platform::readAttribute(root, "sys/class/dmi/id/product_uuid"),
           platform::readAttribute(root, "proc/sys/kernel/hostname"),
           platform::systemModelIdentifier(root),
       }) {
    if (!value.empty()) return value;
  }
  // When every source is empty, such machines all hash to the same identifier for a given salt.
  return kUnknownMachineValue;
}

std::string MachineIdentity::compute(const std::string& root, std::string_view salt) {
  std::string text(salt);
  text += hardwareValue(root);
  // The salt goes first, and only the first 32 hexadecimal characters of the digest are kept.
  return extended::sha256Hex(text).substr(0, 32);
}

const std::string& ComputedOnce::get() {
  std::call_once(once_, [this] { value_ = compute_(); });
  return value_;
}

const std::string& MachineIdentity::id() {
  // As a function-local static it is built once, thread-safely, and compute() runs with the
  // default root and salt.
  static ComputedOnce identity([] { return compute(); });
  return identity.get();
}

std::string randomNonce() {
  unsigned char bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    // An interrupted call is retried; any other error or a zero return stops the loop and leaves
    // the rest to the fallback.
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled < sizeof bytes) {
    // Only a kernel without getrandom gets here; the library's source is
    // weaker but still unpredictable enough to tell two documents apart.
    std::random_device source;
    // The fallback overwrites all 16 bytes, including any that getrandom already filled.
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(source() & 0xff);
  }
  return extended::hexText(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

int64_t diskSizeClass(int64_t capacityBytes) {
  if (capacityBytes <= 0) return 1;
  double gb = static_cast<double>(capacityBytes) / 1e9;
  for (int64_t size : {64, 128, 256, 512, 1000, 2000, 4000, 8000, 16000}) {
    // 500,000,000,000 bytes is 500 GB, and the first class at least that size is 512.
    if (gb <= static_cast<double>(size)) return size;
  }
  // Above 16000 GB the size rounds up to whole thousands: 16500 GB gives ceil(16.5) = 17, so
  // 17000.
  return static_cast<int64_t>(std::ceil(gb / 1000)) * 1000;
}

int64_t systemDiskGB(const std::string& path) {
  struct statvfs volume {};
  if (statvfs(path.c_str(), &volume) != 0) return 1;
  double bytes = static_cast<double>(volume.f_blocks) * static_cast<double>(volume.f_frsize);
  // The negated test also catches NaN; the 9e18 bound keeps the value below the largest int64_t
  // before the cast.
  if (!(bytes > 0) || bytes > 9e18) return 1;
  return diskSizeClass(static_cast<int64_t>(bytes));
}

}  // namespace ostvale::upload
