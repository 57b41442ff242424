/*
 * Tests the numeric helpers: one Xorshift64 step and its repeatability, roundTo, and formatC's
 * printf formatting. formatC is also run under a comma-decimal locale, where it must still print a
 * full stop. Last, sortNumbers must put NaNs at the end. The CommaLocale fixture builds that
 * locale with localedef, skips the test when localedef fails, and restores the C locale
 * afterwards.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/format.h"

namespace ostvale::core {
namespace {

TEST(Xorshift64, ShiftsThirteenSevenSeventeen) {
  Xorshift64 g{1};
  // 1 ^ 1<<13 = 0x2001; ^ >>7 leaves 0x2001 ^ 0x40 = 0x2041; ^ <<17.
  uint64_t x = 0x2041;
  // This finishes by hand the first output from seed 1, after the steps described just above.
  x ^= x << 17;
  EXPECT_EQ(g.next(), x);
  // next() returns the new state itself, so the output and the state match.
  EXPECT_EQ(g.state, x);
  Xorshift64 a{0x9E3779B97F4A7C15}, b{0x9E3779B97F4A7C15};
  // Two generators with the same seed must give the same sequence.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next(), b.next());
  // A nonzero xorshift state never becomes zero.
  EXPECT_NE(a.next(), 0u);
}

TEST(RoundTo, HalvesGoAwayFromZero) {
  struct Case {
    double x;
    int decimals;
    double expected;
  };
  // 2.25 and -0.0625 are exact in binary, so they test true halves going away from zero.
  // 2.675000001 lies just above the half and gives 2.68.
  const Case cases[] = {
      {2.25, 1, 2.3}, {-2.25, 1, -2.3},       {-0.0625, 3, -0.063}, {0.5, 0, 1},
      {-0.5, 0, -1},  {1.2345, 2, 1.23},      {123.456, 0, 123},    {0, 3, 0},
      {1e-9, 2, 0},   {2.675000001, 2, 2.68},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundTo(c.x, c.decimals), c.expected) << c.x;
}

TEST(FormatC, PrintfSemantics) {
  EXPECT_EQ(formatC("%.1f GB/s (peak %.0f, %d%%)", 12.345, 99.5, 7), "12.3 GB/s (peak 100, 7%)");
  EXPECT_EQ(formatC("%-5s|%6.1f", "4K", 3.14159), "4K   |   3.1");
  EXPECT_EQ(formatC("%lld", static_cast<long long>(1) << 40), "1099511627776");
  // A 500-character result must come back whole, not cut short.
  EXPECT_EQ(formatC("%s", std::string(500, 'x').c_str()).size(), 500u);
}

// Builds a German locale into a private directory and points LOCPATH at it,
// so the test needs no locale installed system-wide.
class CommaLocale : public ::testing::Test {
 protected:
  // The process id in the directory name keeps parallel test processes apart.
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("ostvale-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.utf8").string() + "' >/dev/null 2>&1";
    // A missing localedef or a failed build skips the test instead of failing it.
    if (std::system(command.c_str()) != 0)
      GTEST_SKIP() << "localedef could not build de_DE (package locales missing)";
    ::setenv("LOCPATH", dir_.c_str(), 1);
    // This succeeds only if LOCPATH makes the freshly built locale visible.
    ASSERT_NE(::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  }
  // Later tests in the same process get the C locale back and no LOCPATH.
  void TearDown() override {
    ::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(CommaLocale, FormattingKeepsTheFullStop) {
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.1f", 1.5);
  // Plain snprintf printing a comma proves the locale is active before formatC is judged.
  ASSERT_STREQ(plain, "1,5") << "the locale is not in effect, so this test proves nothing";
  EXPECT_EQ(formatC("%.1f", 1.5), "1.5");
  // The ' flag asks for thousands grouping, and formatC must add none.
  EXPECT_EQ(formatC("%'.0f", 1234567.0), "1234567");
}

}  // namespace
}  // namespace ostvale::core

namespace ostvale::core {
namespace {

TEST(SortNumbers, NaNsGoLastAndTheNumbersStaySorted) {
  // Long enough for the sort's partitioning path, where a comparison that is
  // no strict weak order can run off the end of the list.
  std::vector<double> values;
  // Every third of the 200 values (67 of them) is NaN. The rest run downward from 100, so 133
  // numbers must come first, in ascending order.
  for (int i = 0; i < 200; ++i) values.push_back(i % 3 == 0 ? std::nan("") : 100.0 - i);
  sortNumbers(values);
  auto firstNaN =
      std::find_if(values.begin(), values.end(), [](double v) { return std::isnan(v); });
  EXPECT_EQ(firstNaN - values.begin(), 133);
  EXPECT_TRUE(std::is_sorted(values.begin(), firstNaN));
  EXPECT_TRUE(std::all_of(firstNaN, values.end(), [](double v) { return std::isnan(v); }));
}

}  // namespace
}  // namespace ostvale::core
