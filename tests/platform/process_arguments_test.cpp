/*
 * Tests processArguments, which splits a cmdline file at its NUL bytes into arguments.
 */
#include "platform/process_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

TEST(ProcessArguments, SplitsTheKernelsCommandLineAtNulBytes) {
  testing::TempTree tree;
  // The explicit length of 29 keeps the embedded NULs in the string. The doubled NUL yields an
  // empty argument, while the trailing NUL adds none.
  tree.write("proc/self/cmdline", std::string("/opt/ostvale\0--dev\0\0--render\0", 29));
  EXPECT_EQ(processArguments(tree.root()),
            (std::vector<std::string>{"/opt/ostvale", "--dev", "", "--render"}));
  // A root with no cmdline file gives an empty list.
  EXPECT_TRUE(processArguments(tree.path("nothing")).empty());
}

TEST(ProcessArguments, ReadsThisProcess) {
  std::vector<std::string> arguments = processArguments();
  ASSERT_FALSE(arguments.empty());
  // The first argument is the path of this test binary.
  EXPECT_NE(arguments[0].find("platform_tests"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace ostvale::platform
