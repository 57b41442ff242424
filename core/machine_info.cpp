/*
 * Reads the machine description from system values under a root directory and parses the numeric
 * ones leniently. readMachineInfo passes core counts through parseWholeNumber and memory size
 * through ramGBFromMemsize. It replaces a missing chip or GPU name with a fixed text, so an
 * unreadable value yields a fallback rather than an error.
 */
#include "core/machine_info.h"

#include <charconv>
#include <cmath>

#include "platform/sysctl.h"
#include "platform/system_info.h"

namespace ostvale::core {

int64_t parseWholeNumber(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes a leading "-" itself; after a "+" only digits may follow.
  if (digits.empty() || (digits.size() < text.size() && digits.front() == '-')) return 0;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Trailing text or an out-of-range value gives 0, e.g. "12abc".
  if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
  return value;
}

int64_t ramGBFromMemsize(const std::string& text) {
  double bytes = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return 0;
  // Example: 17179869184 bytes / 1073741824 = 16.0, so 16.
  double gib = std::round(bytes / 1073741824.0);
  // Rejects infinity and NaN, which from_chars can parse, and anything beyond int64 range before
  // the cast.
  if (!std::isfinite(gib) || std::fabs(gib) > 9.0e18) return 0;
  return static_cast<int64_t>(gib);
}

MachineInfo readMachineInfo(const std::string& root, const GpuNameFn& gpuName) {
  MachineInfo info;
  // No system report here names a GPU core count; it stays empty (unknown).
  info.storageModel = platform::storageModel(root);
  info.ramGB = ramGBFromMemsize(platform::sysctl("hw.memsize", root));
  std::string brand = platform::sysctl("machdep.cpu.brand_string", root);
  info.chip = brand.empty() ? "Unknown chip" : brand;
  info.macOS = platform::osNameAndVersion(root);
  info.totalCores = parseWholeNumber(platform::sysctl("hw.ncpu", root));
  info.perfCores = parseWholeNumber(platform::sysctl("hw.perflevel0.physicalcpu", root));
  info.effCores = parseWholeNumber(platform::sysctl("hw.perflevel1.physicalcpu", root));
  // An empty function and an empty name both become "Unknown GPU".
  std::optional<std::string> name = gpuName ? gpuName() : std::nullopt;
  info.gpuName = name && !name->empty() ? *name : "Unknown GPU";
  info.modelName = platform::systemModelName(root);
  info.modelIdentifier = platform::systemModelIdentifier(root);
  return info;
}

}  // namespace ostvale::core
