#include "platform/sysctl.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

const std::string kLaptop = OSTVALE_TEST_DATA_DIR "/fixtures/laptop";

TEST(Sysctl, AnswersEveryKnownNameFromTheTree) {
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
  tree.write("proc/cpuinfo", "processor\t: 0\nmodel name\t:\nflags\t\t: fpu hypervisorx sse2\n");
  tree.write("proc/meminfo", "MemTotal:       lots kB\n");
  tree.write("sys/devices/system/cpu/online", "\n");
  for (const char* name : {"hw.ncpu", "hw.memsize", "machdep.cpu.brand_string",
                           "hw.perflevel0.physicalcpu", "hw.perflevel1.physicalcpu"})
    EXPECT_EQ(sysctl(name, tree.root()), "") << name;
  // A flag that only contains the word is not the hypervisor flag.
  EXPECT_EQ(sysctl("kern.hv_vmm_present", tree.root()), "0");
  EXPECT_EQ(sysctl("kern.hv_vmm_present", tree.path("missing")), "");
}

TEST(Sysctl, ReadsThisMachine) {
  EXPECT_NE(sysctl("hw.ncpu"), "");
  EXPECT_NE(sysctl("hw.memsize"), "");
}

}  // namespace
}  // namespace ostvale::platform
