#pragma once

// The program's modes, chosen from its arguments before anything else runs.
// Every flag is compared with whole arguments, in any position; only the
// argument after "--render" has a meaning of its own: the image's path.

#include <string>
#include <string_view>
#include <vector>

namespace ostvale::app {

struct LaunchMode {
  enum class Kind { verifyPreview, verifyLiveResults, render, application };

  Kind kind = Kind::application;
  std::string renderPath;  // render: the argument after the first "--render"
  bool running = false;    // render: "--running" was given

  friend bool operator==(const LaunchMode&, const LaunchMode&) = default;
};

// The first that applies of: "--verify-preview", "--verify-live-results",
// "--render" followed by a path, else the window. A "--render" with nothing
// after it is ignored.
LaunchMode launchMode(const std::vector<std::string>& arguments);

bool hasArgument(const std::vector<std::string>& arguments, std::string_view flag);

// "--exit-after-run" or "--upload-after-run": the run ends the program.
bool isHeadlessRun(const std::vector<std::string>& arguments);

// The self-checks, the window image and the headless runs need no screen:
// without a display (and without a platform chosen through
// QT_QPA_PLATFORM), they draw on Qt's offscreen platform. Call before the
// Qt application object exists.
void chooseOffscreenPlatformWithoutDisplay(const LaunchMode& mode,
                                           const std::vector<std::string>& arguments);

}  // namespace ostvale::app
