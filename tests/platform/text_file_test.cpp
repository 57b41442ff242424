/*
 * Checks the text helpers: path joining, key-colon-value lookup in hardware reports, CPU list
 * parsing, and reading files under a root directory. The table tests stream the input into each
 * failure message.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

TEST(JoinPath, PutsExactlyOneSeparatorBetween) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/tmp", "f.bin", "/tmp/f.bin"},    {"/tmp/", "f.bin", "/tmp/f.bin"},
      {"/tmp//", "/f.bin", "/tmp/f.bin"}, {"/", "proc/stat", "/proc/stat"},
      {"/", "/proc/stat", "/proc/stat"},  {"fixtures/a", "proc/stat", "fixtures/a/proc/stat"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(joinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

TEST(HardwareField, ReadsTheFirstKeyColonValueLine) {
  struct Case {
    const char* report;
    const char* key;
    const char* value;
  } cases[] = {
      {"  Model Name: MacBook Pro\n  Model Identifier: Mac14,10\n", "Model Name", "MacBook Pro"},
      {"  Model Name: MacBook Pro\n  Model Identifier: Mac14,10\n", "Model Identifier", "Mac14,10"},
      // Nothing after the colon is an empty value, never the label itself.
      {"Device Name:\nMedia Name: Disk", "Device Name", ""},
      {"Device Name:   \t\n", "Device Name", ""},
      // /proc/cpuinfo puts tabs between the key and the colon.
      {"processor\t: 0\nmodel name\t: Intel(R) Xeon(R)\n", "model name", "Intel(R) Xeon(R)"},
      {"model\t\t: 154\nmodel name\t: Xeon\n", "model", "154"},
      {"model name\t: Xeon\n", "model", ""},  // a longer key is not this one
      {"Time: 12:30:01\n", "Time", "12:30:01"},
      {"a: first\na: second\n", "a", "first"},
      {"", "a", ""},
      {"no colon here\n", "no colon here", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hardwareField(c.report, c.key), c.value) << c.report;
}

TEST(ParseCpuList, ExpandsRangesAndRefusesMalformedLists) {
  // Ranges are inclusive and expanded in the order given: 0-3 gives 0, 1, 2, 3.
  EXPECT_EQ(parseCpuList("0-3,8,10-11"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_EQ(parseCpuList("0\n"), (std::vector<int>{0}));
  // An empty list is a valid empty vector, not a failure.
  EXPECT_EQ(parseCpuList(""), (std::vector<int>{}));
  // A reversed range, a non-digit, a trailing comma, a leading dash, an open range and an
  // oversized bound all give nullopt, not a partial list.
  for (const char* bad : {"3-1", "a", "1,", "-1", "0-", "0-99999999"})
    EXPECT_FALSE(parseCpuList(bad).has_value()) << bad;
}

TEST(ReadTextFile, ReadsUnderTheRootAndReportsMissingFiles) {
  testing::TempTree tree;
  tree.write("proc/stat", "cpu  1 2 3 4\n");
  EXPECT_EQ(readTextFile(tree.root(), "proc/stat"), "cpu  1 2 3 4\n");
  // A leading slash on the name is still resolved under the root, not from "/".
  EXPECT_EQ(readTextFile(tree.root(), "/proc/stat"), "cpu  1 2 3 4\n");
  EXPECT_FALSE(readTextFile(tree.root(), "proc/meminfo").has_value());
  tree.write("sys/attr", "  value \t\nsecond line\n");
  // readAttribute keeps only the first line with its surrounding whitespace trimmed. A missing
  // file gives an empty string, not nullopt.
  EXPECT_EQ(readAttribute(tree.root(), "sys/attr"), "value");
  EXPECT_EQ(readAttribute(tree.root(), "sys/missing"), "");
}

TEST(ReadTextFile, ReadsProcFilesThatReportNoSize) {
  // Files in the real /proc report a size of zero, so the read must continue to end of file rather
  // than stop at the reported size.
  auto stat = readTextFile("/", "proc/self/stat");
  ASSERT_TRUE(stat.has_value());
  EXPECT_FALSE(stat->empty());
}

}  // namespace
}  // namespace ostvale::platform
