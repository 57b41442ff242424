#include "platform/shell.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace ostvale::platform {
namespace {

TEST(Shell, MissingProgramGivesEmptyText) {
  EXPECT_EQ(shell("/nonexistent/tool", {"-n", "x"}), "");
  EXPECT_EQ(shell("relative-name", {}), "");
}

TEST(Shell, OutputIsTrimmedAndArgumentsAreNotInterpreted) {
  EXPECT_EQ(shell("/usr/bin/printf", {" \t value with  spaces\n\n"}), "value with  spaces");
  // No shell between us and the program: a ; or $() is just text.
  EXPECT_EQ(shell("/bin/echo", {"a;", "$(id)", "`id`"}), "a; $(id) `id`");
}

TEST(Shell, ReadsSeveralMegabytesToTheEnd) {
  std::string out = shell("/usr/bin/seq", {"1", "1000000"});
  ASSERT_EQ(out.size(), 6888895u);  // 1..1000000 with a line break after each, less the last
  EXPECT_EQ(out.substr(0, 4), "1\n2\n");
  EXPECT_EQ(out.substr(out.size() - 7), "1000000");
}

TEST(Shell, OutputThatIsNotUtf8GivesEmptyText) {
  EXPECT_EQ(shell("/usr/bin/printf", {"ok\\377"}), "");
  EXPECT_EQ(shell("/usr/bin/printf", {"\\300\\200"}), "");  // overlong NUL
  EXPECT_EQ(shell("/usr/bin/printf", {"caf\\303\\251"}), "caf\xC3\xA9");
}

TEST(Shell, StandardErrorIsDiscarded) {
  EXPECT_EQ(shell("/bin/ls", {"/nonexistent-path-for-test"}), "");
}

TEST(Shell, AChildThatNeverEndsIsKilledAtTheTimeout) {
  double start = now();
  EXPECT_EQ(shell("/bin/sleep", {"60"}, 0.3), "");
  // Output already written does not rescue a child that hangs afterwards.
  EXPECT_EQ(shell("/bin/sh", {"-c", "echo partial; exec sleep 60"}, 0.3), "");
  // Closing the output does not end the call while the child keeps running.
  EXPECT_EQ(shell("/bin/sh", {"-c", "echo partial; exec >&-; exec sleep 60"}, 0.3), "");
  EXPECT_LT(now() - start, 10.0);
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("\xE2\x80\xA6 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xE2\x80"));          // cut short
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace ostvale::platform
