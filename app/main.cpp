/*
 * Starts the program in one of four modes chosen from the command line: the preview pipeline
 * check, the live-results check, rendering a preview to a path, or the full application. The two
 * checks and the render return exit code 0 on success and 1 on failure.
 */
#include <QApplication>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/live_results_check.h"
#include "app/preview_check.h"
#include "app/qt_messages.h"
#include "app/standard_output.h"
#include "app/window_image.h"

int main(int argc, char** argv) {
  using namespace ostvale::app;
  keepSessionNoiseOffStandardError();
  // Looked at once, before any Qt application object exists.
  const std::vector<std::string> arguments(argv, argv + argc);
  const LaunchMode mode = launchMode(arguments);
  chooseOffscreenPlatformWithoutDisplay(mode, arguments);

  switch (mode.kind) {
    case LaunchMode::Kind::verifyPreview:
      // This check runs without any Qt application object being constructed.
      return verifyPreviewPipeline() ? 0 : 1;
    case LaunchMode::Kind::verifyLiveResults: {
      // The whole run goes on this, the main thread.
      QCoreApplication application(argc, argv);
      return verifyLiveResultsPublishing() ? 0 : 1;
    }
    case LaunchMode::Kind::render: {
      QApplication application(argc, argv);
      return renderPreview(mode.renderPath, mode.running, arguments, printStandardLine) ? 0 : 1;
    }
    case LaunchMode::Kind::application:
      break;
  }
  return runApplication(argc, argv, arguments);
}
