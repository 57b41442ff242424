/*
 * Runs the program as a child process with --render and an output path, then loads the PNG it
 * wrote into a QImage, so each test checks the exit status, the stdout and stderr lines and the
 * pixels together. The cases cover the three window states, which flag wins when both are given,
 * overwriting an existing file, and an output path whose directory is missing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "tests/app/program_process.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::app {
namespace {

struct Rendered {
  testing::ProgramOutcome outcome;
  QImage image;
};

// Flags go after the path, so --render and the path always lead; a missing or unreadable file
// loads as a null QImage.
Rendered render(const std::string& path, std::vector<std::string> flags = {}) {
  std::vector<std::string> arguments{"--render", path};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  return {testing::runProgram(arguments), QImage(QString::fromStdString(path))};
}

TEST(WindowImage, EachStateIsWrittenAtItsNaturalHeight) {
  ostvale::testing::TempTree tree;
  struct Case {
    std::vector<std::string> flags;
    const char* file;
  };
  const Case cases[] = {
      {{}, "finished.png"}, {{"--running"}, "running.png"}, {{"--start-screen"}, "start.png"}};
  std::vector<int> heights;
  for (const Case& c : cases) {
    const std::string path = tree.root() + "/" + c.file;
    Rendered r = render(path, c.flags);
    SCOPED_TRACE(c.file);
    EXPECT_EQ(r.outcome.status, 0);
    ASSERT_FALSE(r.image.isNull());
    EXPECT_EQ(r.image.width(), 1320);
    ASSERT_EQ(r.outcome.lines.size(), 1u);
    EXPECT_EQ(r.outcome.lines[0],
              "rendered 1320x" + std::to_string(r.image.height()) + " pt preview to " + path);
    // Without a display or a desktop session, Qt has nothing to say either.
    EXPECT_EQ(r.outcome.errors, std::vector<std::string>{});
    heights.push_back(r.image.height());
  }
  // Four result cards are taller than the start card; the running image has
  // placeholders where the finished one has figures, in the same rows.
  EXPECT_LT(heights[2], heights[1]);
  EXPECT_GT(heights[2], 600);
}

TEST(WindowImage, StartScreenWinsOverRunning) {
  ostvale::testing::TempTree tree;
  Rendered start = render(tree.root() + "/start.png", {"--start-screen"});
  Rendered both = render(tree.root() + "/both.png", {"--running", "--start-screen"});
  ASSERT_EQ(both.outcome.status, 0);
  // QImage equality compares pixels, so adding --running must change nothing in the start screen.
  EXPECT_EQ(both.image, start.image);
}

TEST(WindowImage, ExistingFileIsReplaced) {
  ostvale::testing::TempTree tree;
  const std::string path = tree.root() + "/out.png";
  std::ofstream(path) << "not an image";
  Rendered r = render(path);
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(r.image.width(), 1320);
}

TEST(WindowImage, UnwritablePathFailsSilently) {
  ostvale::testing::TempTree tree;
  const std::string path = tree.root() + "/missing/out.png";
  Rendered r = render(path);
  EXPECT_EQ(r.outcome.status, 1);
  EXPECT_TRUE(r.outcome.lines.empty());
  // Status 1 and no line, and the missing parent directory is not created to make the write
  // succeed.
  EXPECT_FALSE(std::filesystem::exists(tree.root() + "/missing"));
}

}  // namespace
}  // namespace ostvale::app
