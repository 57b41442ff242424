/*
 * Checks readMachineInfo against a fixture machine tree and against an empty temporary tree. It
 * also checks the two parsers that feed it, ramGBFromMemsize and parseWholeNumber. The GPU name
 * comes from a callback passed in by each test, so the tree never supplies it. On an empty tree,
 * or with no usable GPU name, the text fields fall back to a fixed word or an empty string and the
 * counts fall back to 0.
 */
#include "core/machine_info.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_tree.h"

namespace ostvale::core {
namespace {

// Adjacent string literals join with the macro into one path, which serves as the filesystem root
// the reader looks under.
const std::string kLaptop = OSTVALE_TEST_DATA_DIR "/../platform/fixtures/laptop";

TEST(ReadMachineInfo, DescribesTheFixtureMachine) {
  // The lambda fixes the GPU name, so this field does not depend on the machine running the test.
  MachineInfo info =
      readMachineInfo(kLaptop, [] { return std::optional<std::string>("llvmpipe"); });
  EXPECT_EQ(info.chip, "12th Gen Intel(R) Core(TM) i7-1260P");
  EXPECT_EQ(info.macOS, "Ubuntu 24.04.1 LTS");
  EXPECT_EQ(info.totalCores, 6);
  EXPECT_EQ(info.perfCores, 2);
  EXPECT_EQ(info.effCores, 2);
  EXPECT_EQ(info.ramGB, 15);  // 16,553,365,504 bytes = 15.42 GiB
  EXPECT_EQ(info.gpuCores, "");
  EXPECT_EQ(info.gpuName, "llvmpipe");
  EXPECT_EQ(info.modelName, "XPS 13 9320");
  EXPECT_EQ(info.modelIdentifier, "0CW9KM");
  EXPECT_EQ(info.storageModel, "Samsung SSD 980 PRO 1TB");
}

TEST(ReadMachineInfo, FallsBackWhenNothingCanBeRead) {
  testing::TempTree tree;
  // Both a missing name and an empty name must give the same "Unknown GPU" fallback.
  for (auto gpu : {std::optional<std::string>(), std::optional<std::string>("")}) {
    MachineInfo info = readMachineInfo(tree.root(), [&] { return gpu; });
    EXPECT_EQ(info.chip, "Unknown chip");
    EXPECT_EQ(info.gpuName, "Unknown GPU");
    EXPECT_EQ(info.macOS, "");
    EXPECT_EQ(info.totalCores, 0);
    EXPECT_EQ(info.perfCores, 0);
    EXPECT_EQ(info.effCores, 0);
    EXPECT_EQ(info.ramGB, 0);
    EXPECT_EQ(info.modelName, "");
    EXPECT_EQ(info.modelIdentifier, "");
    EXPECT_EQ(info.storageModel, "");
  }
  // A brand line with nothing after its colon is no brand.
  tree.write("proc/cpuinfo", "model name\t:\n");
  // A default-constructed GPU callback is passed here, and only the chip is checked.
  EXPECT_EQ(readMachineInfo(tree.root(), {}).chip, "Unknown chip");
}

// 536870912 bytes is exactly half a GiB and rounds up to 1, while one byte less gives 0;
// 1610612736 is 1.5 GiB and gives 2. "1.6e10" is read as a floating value: 1.6e10 / 2^30 ≈ 14.90,
// which rounds to 15. Text that will not parse, has trailing text, is not finite or is out of
// range gives 0.
TEST(RamGB, RoundsGibibytesHalvesAwayFromZero) {
  struct Case {
    const char* memsize;
    int64_t gb;
  } cases[] = {
      {"17179869184", 16}, {"16553365504", 15}, {"536870911", 0}, {"536870912", 1},
      {"1610612736", 2},   {"1.6e10", 15},      {"", 0},          {"abc", 0},
      {"16 GB", 0},        {"inf", 0},          {"nan", 0},       {"1e300", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ramGBFromMemsize(c.memsize), c.gb) << c.memsize;
}

// INT64_MAX is accepted but one more overflows to 0. Surrounding spaces, trailing letters, hex and
// doubled signs all fail. 0 is also the failure value, so a failed parse and "0" look the same.
TEST(ParseWholeNumber, AcceptsOnlyASignAndDigitsWithin64Bits) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"8", 8},  {"+8", 8}, {"-3", -3}, {"9223372036854775807", INT64_MAX},
      {"", 0},   {"+", 0},  {"+-3", 0}, {"9223372036854775808", 0},
      {" 8", 0}, {"8 ", 0}, {"8a", 0},  {"0x10", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWholeNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace ostvale::core
