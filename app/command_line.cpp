/*
 * Picks a launch mode by matching whole arguments against fixed flags in priority order, and
 * before Qt starts, switches Qt to its offscreen platform when that mode runs without a display.
 */
#include "app/command_line.h"

#include <cstdlib>

namespace ostvale::app {

// Only exact matches count, so a flag written with an attached value does not match.
bool hasArgument(const std::vector<std::string>& arguments, std::string_view flag) {
  for (const std::string& argument : arguments)
    if (argument == flag) return true;
  return false;
}

bool isHeadlessRun(const std::vector<std::string>& arguments) {
  return hasArgument(arguments, "--exit-after-run") || hasArgument(arguments, "--upload-after-run");
}

LaunchMode launchMode(const std::vector<std::string>& arguments) {
  // The verification flags win over "--render" wherever they appear.
  if (hasArgument(arguments, "--verify-preview"))
    return {LaunchMode::Kind::verifyPreview, {}, false};
  if (hasArgument(arguments, "--verify-live-results"))
    return {LaunchMode::Kind::verifyLiveResults, {}, false};
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--render") continue;
    // Only the first "--render" decides; as the last argument it is ignored.
    if (i + 1 == arguments.size()) break;
    return {LaunchMode::Kind::render, arguments[i + 1], hasArgument(arguments, "--running")};
  }
  return {};
}

void chooseOffscreenPlatformWithoutDisplay(const LaunchMode& mode,
                                           const std::vector<std::string>& arguments) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  // An existing non-empty choice of platform or display wins; an empty variable counts as unset.
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return;
  // Only the interactive window still needs a display; every other mode and any headless run goes
  // offscreen, overwriting an empty QT_QPA_PLATFORM.
  if (mode.kind == LaunchMode::Kind::application && !isHeadlessRun(arguments)) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace ostvale::app
