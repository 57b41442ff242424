/*
 * Tests sysctl, which answers sysctl-style names from proc and sys files under a root. Values come
 * back as text, and the text is empty when the name is unknown or its source is missing or does
 * not parse. The fixture cases pin each name's source, and the built trees show the fallbacks for
 * memory size and CPU frequency.
 */
#include "platform/sysctl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

const std::string kLaptop = OSTVALE_TEST_DATA_DIR "/fixtures/laptop";

TEST(Sysctl, AnswersEveryKnownNameFromTheTree) {
  // hw.memsize here is MemTotal in bytes: 16165396 x 1024 = 16553365504.
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"hw.ncpu", "6"},
      {"hw.activecpu", "6"},
      {"hw.memsize", "16553365504"},  // MemTotal 16165396 kB
      {"machdep.cpu.brand_string", "12th Gen Intel(R) Core(TM) i7-1260P"},
      // Four performance threads on two cores, two efficiency cores.
      {"hw.perflevel0.physicalcpu", "2"},
      {"hw.perflevel1.physicalcpu", "2"},
      {"kern.hv_vmm_present", "1"},
      {"kern.no.such.name", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sysctl(c.name, kLaptop), c.value) << c.name;
}

TEST(Sysctl, GivesEmptyTextsForWhatTheMachineDoesNotHave) {
  testing::TempTree tree;
  // The empty model name, the flags without an exact hypervisor flag, the non-numeric MemTotal and
  // the empty online list each leave a name unanswered.
  tree.write("proc/cpuinfo", "processor\t: 0\nmodel name\t:\nflags\t\t: fpu hypervisorx sse2\n");
  tree.write("proc/meminfo", "MemTotal:       lots kB\n");
  tree.write("sys/devices/system/cpu/online", "\n");
  for (const char* name : {"hw.ncpu", "hw.memsize", "machdep.cpu.brand_string",
                           "hw.perflevel0.physicalcpu", "hw.perflevel1.physicalcpu"})
    EXPECT_EQ(sysctl(name, tree.root()), "") << name;
  // A flag that only contains the word is not the hypervisor flag.
  EXPECT_EQ(sysctl("kern.hv_vmm_present", tree.root()), "0");
  // Without proc/cpuinfo, the hypervisor answer is empty instead of "0".
  EXPECT_EQ(sysctl("kern.hv_vmm_present", tree.path("missing")), "");
}

TEST(Sysctl, MemorySizeCountsOnlineMemoryBlocks) {
  // 15728640 kB x 1024 = 16106127360 bytes, the fallback when blocks cannot be counted.
  const std::string meminfo = "MemTotal:       15728640 kB\n";  // 15 GiB: less what is reserved
  struct Case {
    const char* what;
    const char* blockSize;
    int online, offline;
    const char* memsize;
  } cases[] = {
      {"blocks of 128 MiB", "8000000\n", 128, 0, "17179869184"},
      {"offline blocks left out", "8000000", 120, 8, "16106127360"},
      {"unreadable block size: MemTotal", "lots", 128, 0, "16106127360"},
      {"no block online: MemTotal", "8000000", 0, 4, "16106127360"},
  };
  for (const auto& c : cases) {
    testing::TempTree tree;
    tree.write("proc/meminfo", meminfo);
    // The block size is hex: 0x8000000 = 134217728 = 128 MiB. 128 online blocks make 17179869184,
    // and 120 online blocks make 16106127360.
    tree.write("sys/devices/system/memory/block_size_bytes", c.blockSize);
    tree.write("sys/devices/system/memory/auto_online_blocks", "online\n");
    int n = 0;
    // n runs on across both loops, so the offline blocks are numbered after the online ones.
    for (int i = 0; i < c.online; ++i, ++n)
      tree.write("sys/devices/system/memory/memory" + std::to_string(n) + "/online", "1\n");
    for (int i = 0; i < c.offline; ++i, ++n)
      tree.write("sys/devices/system/memory/memory" + std::to_string(n) + "/online", "0\n");
    EXPECT_EQ(sysctl("hw.memsize", tree.root()), c.memsize) << c.what;
  }
}

// The nominal clock in Hz from cpufreq's base, else its highest frequency,
// else the clock /proc/cpuinfo reports; nothing from values that do not parse.
TEST(Sysctl, CpuFrequencyInHertz) {
  const std::string cpufreq = "sys/devices/system/cpu/cpu0/cpufreq/";
  struct Case {
    const char* base;  // nullptr: no such file
    const char* max;
    const char* cpuMHz;
    const char* hertz;
  } cases[] = {
      {"2100000\n", "4700000\n", "800.000", "2100000000"},
      {nullptr, "4700000\n", "800.000", "4700000000"},
      {"", "bad", "2096.024", "2096024000"},
      {nullptr, nullptr, "2096.024", "2096024000"},
      {nullptr, nullptr, "fast", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    testing::TempTree tree;
    // base_frequency and cpuinfo_max_freq are in kHz, so 2100000 x 1000 = 2100000000 Hz. An empty
    // base and a bad max both fall through to cpu MHz: 2096.024 x 1000000 = 2096024000.
    if (c.base) tree.write(cpufreq + "base_frequency", c.base);
    if (c.max) tree.write(cpufreq + "cpuinfo_max_freq", c.max);
    tree.write("proc/cpuinfo",
               std::string("processor\t: 0\n") +
                   (c.cpuMHz ? std::string("cpu MHz\t\t: ") + c.cpuMHz + "\n" : ""));
    EXPECT_EQ(sysctl("hw.cpufrequency", tree.root()), c.hertz) << c.cpuMHz;
  }
}

TEST(Sysctl, ReadsThisMachine) {
  // hw.ncpu matches the count of online processors.
  EXPECT_EQ(sysctl("hw.ncpu"), std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
  // Installed memory is at least what the kernel manages and within a few
  // percent of it.
  double managed = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  double memsize = std::stod(sysctl("hw.memsize"));
  EXPECT_GE(memsize, managed);
  // The upper bound allows 15% above the memory the kernel manages.
  EXPECT_LT(memsize, managed * 1.15);
}

}  // namespace
}  // namespace ostvale::platform
