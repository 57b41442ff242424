/*
 * Reports host conditions by reading procfs and sysfs files under a `root` prefix, along with
 * filesystem statistics for a given path: CPU tick counters, free bytes, power source, thermal
 * state, low-power profile, and whether a path sits on tmpfs or ramfs. Directory listings are
 * sorted, so repeated runs visit supplies and zones in the same order. A file that cannot be read
 * gives an absent value or "unknown" rather than an error.
 */
#include "platform/host_state.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/text_file.h"

namespace ostvale::platform {
namespace {

// From linux/magic.h.
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

// The whole text must be one integer; empty text or anything after the digits gives nothing.
std::optional<int64_t> parseInteger(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing or unreadable directory yields an empty list, and an error partway through ends the
// listing with the names read so far. Sorting fixes which power supply is seen first.
std::vector<std::string> entriesOf(const std::string& root, std::string_view dir) {
  std::error_code error;
  std::vector<std::string> names;
  std::filesystem::directory_iterator it(joinPath(root, dir), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Declared from mildest to worst, because std::max on these values picks the worse level.
enum class Heat { nominal, fair, serious, critical };

// The highest trip point a zone has reached; nothing for a zone that cannot
// be read or has no trip point that means throttling or danger.
std::optional<Heat> zoneHeat(const std::string& root, const std::string& zone) {
  auto temp = parseInteger(readAttribute(root, zone + "/temp"));
  if (!temp) return std::nullopt;
  std::optional<Heat> heat;
  // Trip points are read from 0 upward until one has an empty type.
  for (int k = 0;; ++k) {
    std::string prefix = zone + "/trip_point_" + std::to_string(k);
    std::string type = readAttribute(root, prefix + "_type");
    if (type.empty()) break;
    auto trip = parseInteger(readAttribute(root, prefix + "_temp"));
    if (!trip || *trip <= 0) continue;  // a disabled trip point
    Heat level;
    if (type == "critical")
      level = Heat::critical;
    else if (type == "hot")
      level = Heat::serious;
    else if (type == "passive")
      level = Heat::fair;
    else
      continue;  // "active" trips only start fans
    // Example: temp 95000 with a passive trip at 90000 reaches fair, and a hot trip at 100000
    // gives nominal; the maximum is fair.
    Heat reached = *temp >= *trip ? level : Heat::nominal;
    heat = std::max(heat.value_or(Heat::nominal), reached);
  }
  return heat;
}

}  // namespace

std::optional<CpuTicks> readCpuTicks(const std::string& root) {
  auto stat = readTextFile(root, "proc/stat");
  if (!stat) return std::nullopt;
  for (std::string_view line : splitLines(*stat)) {
    // Only the aggregate "cpu " line is used; the per-core "cpu0"-style lines lack the space.
    if (line.substr(0, 4) != "cpu ") continue;
    uint64_t values[4];
    const char* p = line.data() + 4;
    const char* end = line.data() + line.size();
    for (uint64_t& value : values) {
      while (p < end && *p == ' ') ++p;
      auto [next, error] = std::from_chars(p, end, value);
      // A line with fewer than four numbers gives nothing instead of partial counts.
      if (error != std::errc{} || next == p) return std::nullopt;
      p = next;
    }
    // /proc/stat orders them user, nice, system, idle.
    return CpuTicks{values[0], values[1], values[2], values[3]};
  }
  return std::nullopt;
}

std::optional<uint64_t> availableBytes(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
  // 4,096,000.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

std::string powerSource(const std::string& root) {
  bool discharging = false;
  for (const auto& name : entriesOf(root, "sys/class/power_supply")) {
    std::string supply = "sys/class/power_supply/" + name;
    std::string type = readAttribute(root, supply + "/type");
    // Any online mains or USB-prefixed supply returns "ac" at once, even when a discharging
    // battery was seen earlier.
    if ((type == "Mains" || type.rfind("USB", 0) == 0) &&
        readAttribute(root, supply + "/online") == "1")
      return "ac";
    if (type == "Battery" && readAttribute(root, supply + "/status") == "Discharging")
      discharging = true;
  }
  // "battery" needs a discharging battery and no online mains or USB supply; a battery that is
  // charging or full with no supply online gives "unknown".
  return discharging ? "battery" : "unknown";
}

std::string thermalState(const std::string& root) {
  std::optional<Heat> worst;
  for (const auto& name : entriesOf(root, "sys/class/thermal")) {
    // Entries whose names do not start with thermal_zone are skipped.
    if (name.rfind("thermal_zone", 0) != 0) continue;
    if (auto heat = zoneHeat(root, "sys/class/thermal/" + name))
      worst = std::max(worst.value_or(Heat::nominal), *heat);
  }
  // Zones with no readable temperature, or with only fan-starting trips, contribute nothing; when
  // no zone does, the state is "unknown".
  if (!worst) return "unknown";
  switch (*worst) {
    case Heat::nominal:
      return "nominal";
    case Heat::fair:
      return "fair";
    case Heat::serious:
      return "serious";
    case Heat::critical:
      return "critical";
  }
  return "unknown";
}

bool lowPowerMode(const std::string& root) {
  // Only the exact text "low-power" counts; any other profile, or a file that cannot be read,
  // gives false.
  return readAttribute(root, "sys/firmware/acpi/platform_profile") == "low-power";
}

std::optional<bool> isMemoryFileSystem(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
  auto type = static_cast<long>(info.f_type);
  // Absent only when statfs fails; any other filesystem type gives false.
  return type == kTmpfsMagic || type == kRamfsMagic;
}

}  // namespace ostvale::platform
