#include "app/application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/bench_model.h"
#include "app/content_view.h"
#include "app/typography.h"

namespace ostvale::app {

int runApplication(int& argc, char** argv, const std::vector<std::string>& arguments) {
  QApplication application(argc, argv);
  loadPinnedFonts();
  // One model for the life of the application; it starts reading the
  // machine at once.
  BenchModel model(ModelEnvironment::program(arguments));

  // The content is the window: titled, as large as its content and no
  // larger or smaller, and the only one (there is no menu to open another).
  ContentView window(model);
  window.setWindowTitle("Ostvale Benchmark");
  window.show();

  const int status = application.exec();
  if (model.hasBackgroundWork()) {
    // A run or an upload is still going on a thread of its own. The process
    // ends here without tearing down what that thread uses; the run's
    // temporary files were unlinked as they were made, so the system
    // reclaims them with the process.
    std::fflush(stdout);
    std::_Exit(status);
  }
  return status;
}

}  // namespace ostvale::app
