/*
 * Answers a fixed set of sysctl-style names from /proc and /sys under a root directory. A static
 * table maps each name to a reader function, and sysctl() looks the name up and calls that reader
 * with the root. Each reader parses one or a few kernel files through the text_file helpers and
 * returns its value as decimal text, or the empty text when a file is missing or does not parse.
 * The readers share no state, so they may be called in any order.
 */
#include "platform/sysctl.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/text_file.h"

namespace ostvale::platform {
namespace {

using Reader = std::function<std::string(const std::string& root)>;

std::string onlineCpus(const std::string& root) {
  auto cpus = parseCpuList(readAttribute(root, "sys/devices/system/cpu/online"));
  // An empty list gives the empty text rather than "0"; "0-3,6" counts 5.
  return cpus && !cpus->empty() ? std::to_string(cpus->size()) : std::string{};
}

// Installed memory: the online memory blocks times the block size. MemTotal
// leaves out what the kernel and firmware reserve (a 16 GB machine shows about
// 15), so it is only the answer where the kernel lists no memory blocks.
std::optional<uint64_t> onlineMemoryBlockBytes(const std::string& root) {
  std::string blockText = readAttribute(root, "sys/devices/system/memory/block_size_bytes");
  uint64_t blockBytes = 0;
  // block_size_bytes is hexadecimal without a 0x prefix, so "8000000" is 134217728 bytes (128
  // MiB).
  auto [end, error] =
      std::from_chars(blockText.data(), blockText.data() + blockText.size(), blockBytes, 16);
  if (blockText.empty() || error != std::errc{} || end != blockText.data() + blockText.size() ||
      blockBytes == 0)
    return std::nullopt;
  std::error_code fsError;
  std::filesystem::directory_iterator it(joinPath(root, "sys/devices/system/memory"), fsError);
  uint64_t online = 0;
  for (; !fsError && it != std::filesystem::directory_iterator(); it.increment(fsError)) {
    std::string name = it->path().filename().string();
    // Only entries named memory followed by at least one digit, such as memory32, are counted;
    // other names in the directory are skipped.
    if (name.rfind("memory", 0) != 0 || name.size() == 6 ||
        name.find_first_not_of("0123456789", 6) != std::string::npos)
      continue;
    if (readAttribute(root, "sys/devices/system/memory/" + name + "/online") == "1") ++online;
  }
  // Guards the product against overflow; zero online blocks makes the caller fall back to
  // MemTotal.
  if (online == 0 || online > UINT64_MAX / blockBytes) return std::nullopt;
  return online * blockBytes;
}

std::string memorySize(const std::string& root) {
  if (auto bytes = onlineMemoryBlockBytes(root)) return std::to_string(*bytes);
  auto meminfo = readTextFile(root, "proc/meminfo");
  if (!meminfo) return {};
  std::string field = hardwareField(*meminfo, "MemTotal");  // "24682120 kB"
  uint64_t kib = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), kib);
  // The number must be followed by exactly " kB"; 24682120 kB gives 25274490880 bytes.
  if (error != std::errc{} || end == field.data() || std::string_view(end) != " kB") return {};
  if (kib > UINT64_MAX / 1024) return {};
  return std::to_string(kib * 1024);
}

std::string cpuBrand(const std::string& root) {
  auto cpuinfo = readTextFile(root, "proc/cpuinfo");
  return cpuinfo ? hardwareField(*cpuinfo, "model name") : std::string{};
}

std::string hypervisorPresent(const std::string& root) {
  auto cpuinfo = readTextFile(root, "proc/cpuinfo");
  if (!cpuinfo) return {};
  // Padding both ends with spaces lets the whole-word search find the flag at the start or end of
  // the list, but not inside a longer flag name.
  std::string flags = " " + hardwareField(*cpuinfo, "flags") + " ";
  return flags.find(" hypervisor ") != std::string::npos ? "1" : "0";
}

// Hybrid CPUs list their two kinds of core under /sys/devices/cpu_core and
// /sys/devices/cpu_atom; a physical core is one (package, core) pair, so SMT
// siblings count once.
std::string physicalCoresOf(const std::string& root, const std::string& kind) {
  auto cpus = parseCpuList(readAttribute(root, "sys/devices/" + kind + "/cpus"));
  if (!cpus || cpus->empty()) return {};
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu : *cpus) {
    std::string topology = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::string package = readAttribute(root, topology + "physical_package_id");
    std::string core = readAttribute(root, topology + "core_id");
    // A CPU without core_id makes the whole count empty rather than partial; a missing package id
    // reads as empty and still pairs with the core.
    if (core.empty()) return {};
    cores.emplace(package, core);
  }
  return std::to_string(cores.size());
}

// The CPU's nominal clock in Hz: the base frequency cpufreq reports for the
// first CPU (kHz), else the highest it allows, else the "cpu MHz" of
// /proc/cpuinfo (a virtual machine's host clock has no cpufreq).
std::string cpuFrequency(const std::string& root) {
  for (const char* attribute : {"base_frequency", "cpuinfo_max_freq"}) {
    std::string text =
        readAttribute(root, std::string("sys/devices/system/cpu/cpu0/cpufreq/") + attribute);
    uint64_t kilohertz = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kilohertz);
    // The value must parse fully and be positive, and the bound UINT64_MAX / 1000 keeps the Hz
    // product from overflowing; otherwise the next attribute is tried.
    if (!text.empty() && error == std::errc{} && end == text.data() + text.size() &&
        kilohertz > 0 && kilohertz < UINT64_MAX / 1000)
      return std::to_string(kilohertz * 1000);
  }
  auto cpuinfo = readTextFile(root, "proc/cpuinfo");
  if (!cpuinfo) return {};
  std::string field = hardwareField(*cpuinfo, "cpu MHz");  // "2096.024"
  double megahertz = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), megahertz);
  if (field.empty() || error != std::errc{} || end != field.data() + field.size() ||
      !(megahertz > 0) || megahertz > 1e6)
    return {};
  // Rounded to whole Hz: "2096.024" gives 2096024000.
  return std::to_string(std::llround(megahertz * 1e6));
}

const std::map<std::string, Reader>& readers() {
  // Built once, on the first call; hw.ncpu and hw.activecpu share one reader, and the two
  // perflevel names differ only in the device directory they pass.
  static const std::map<std::string, Reader> table{
      {"hw.ncpu", onlineCpus},
      {"hw.activecpu", onlineCpus},
      {"hw.memsize", memorySize},
      {"machdep.cpu.brand_string", cpuBrand},
      {"hw.perflevel0.physicalcpu",
       [](const std::string& root) { return physicalCoresOf(root, "cpu_core"); }},
      {"hw.perflevel1.physicalcpu",
       [](const std::string& root) { return physicalCoresOf(root, "cpu_atom"); }},
      {"kern.hv_vmm_present", hypervisorPresent},
      {"hw.cpufrequency", cpuFrequency},
  };
  return table;
}

}  // namespace

std::string sysctl(const std::string& name, const std::string& root) {
  auto found = readers().find(name);
  // An unknown name gives the empty text without touching the file system.
  return found == readers().end() ? std::string{} : found->second(root);
}

}  // namespace ostvale::platform
