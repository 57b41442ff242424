/*
 * Checks how launchMode picks a mode from the argument list and how isHeadlessRun finds its flags,
 * each over a table of argument lists.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace ostvale::app {
namespace {

using Kind = LaunchMode::Kind;

TEST(LaunchMode, FlagsDecideInTheirOrder) {
  struct Case {
    std::vector<std::string> arguments;
    LaunchMode mode;
  };
  // The verify flags outrank --render whatever their order, and --verify-preview outranks
  // --verify-live-results. --running sets its flag wherever it stands, and only the first --render
  // counts. Flags match exactly, so neither the = form nor another letter case is recognised.
  const Case cases[] = {
      {{"ostvale"}, {Kind::application, "", false}},
      {{"ostvale", "--autorun", "--exit-after-run"}, {Kind::application, "", false}},
      {{"ostvale", "--verify-live-results", "--verify-preview"}, {Kind::verifyPreview, "", false}},
      {{"ostvale", "--render", "a.png", "--verify-live-results"},
       {Kind::verifyLiveResults, "", false}},
      {{"ostvale", "--render", "out.png"}, {Kind::render, "out.png", false}},
      {{"ostvale", "--running", "--render", "out.png"}, {Kind::render, "out.png", true}},
      // The argument after "--render" is always the path.
      {{"ostvale", "--render", "--running"}, {Kind::render, "--running", true}},
      {{"ostvale", "--render", "first.png", "--render", "second.png"},
       {Kind::render, "first.png", false}},
      // As the last argument it is ignored and the window opens.
      {{"ostvale", "--autorun", "--render"}, {Kind::application, "", false}},
      {{"ostvale", "--render=out.png"}, {Kind::application, "", false}},
      {{"ostvale", "--VERIFY-PREVIEW"}, {Kind::application, "", false}},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined arguments label any case that fails.
    for (const std::string& argument : c.arguments) line += argument + " ";
    EXPECT_EQ(launchMode(c.arguments), c.mode) << line;
  }
}

TEST(LaunchMode, EitherHeadlessFlagMakesAHeadlessRun) {
  EXPECT_TRUE(isHeadlessRun({"ostvale", "--exit-after-run"}));
  EXPECT_TRUE(isHeadlessRun({"ostvale", "--upload-after-run", "--autorun"}));
  EXPECT_TRUE(isHeadlessRun({"--exit-after-run"})) << "the program's path is an argument too";
  // A value after = makes it a different argument: only exact matches count.
  EXPECT_FALSE(isHeadlessRun({"ostvale", "--autorun", "--exit-after-run=1"}));
}

}  // namespace
}  // namespace ostvale::app
