#include "app/application.h"

#include <QApplication>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "app/bench_model.h"
#include "app/command_line.h"
#include "app/preview_card.h"
#include "app/typography.h"

namespace ostvale::app {

int runApplication(int& argc, char** argv, const std::vector<std::string>& arguments) {
  QApplication application(argc, argv);
  loadPinnedFonts();
  BenchModel model(ModelEnvironment::program(arguments));

  QWidget window;
  window.setWindowTitle("Ostvale Benchmark");
  auto* column = new QVBoxLayout(&window);
  auto* card = new PreviewCard(&window);
  card->setLiveView(new PreviewPixelView(&model.previewPresenter()));
  column->addWidget(card);
  auto refresh = [&] {
    PreviewCardState state{model.isRunning(), model.phase(), model.results().has_value(), {}};
    if (const auto& preview = model.preview())
      state.preview = PreviewFrameInfo{preview->scene, preview->resolution, preview->measuredFPS};
    card->setState(state);
  };
  model.onChange(&window, refresh);
  window.resize(640, 480);
  window.show();
  if (hasArgument(arguments, "--autorun") && !model.results()) model.start();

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
