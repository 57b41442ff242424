// Times the window's answer to one live preview frame during the frame-rate
// phase, on Qt's offscreen platform, for bench/window-refresh: the whole
// window (the model publishes the frame, the window refreshes and repaints)
// beside the preview card alone given the same frames, which is all that a
// frame changes. The two take turns of 50 frames. Prints "name value" lines:
// milliseconds and paint events per frame for each, and the milliseconds of
// the window's refresh call.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/bench_model.h"
#include "app/content_view.h"
#include "app/live_preview.h"
#include "app/preview_card.h"
#include "app/qt_messages.h"
#include "app/window_image.h"

namespace {

using namespace ostvale;
using namespace ostvale::app;

constexpr int kTurns = 6;
constexpr int kFramesPerTurn = 50;

// Counts the paint events of every widget.
struct PaintCounter : QObject {
  long paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Delivers everything the last change set going: layout requests, update
// requests and the paints they bring.
void settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A frame of the first scene; its pixels and rate move from frame to frame
// as a run's do.
LivePreview frame(int i) {
  auto image = std::make_shared<render::PreviewImage>();
  image->width = render::FPSPreview::width;
  image->height = render::FPSPreview::height;
  image->bgra.assign(size_t{image->width} * image->height * 4, uint8_t(i * 7));
  return {image, "Instancing", "1080p", 10 + i, 140.0 + (i % 20)};
}

// One way of showing frames: `present` shows one and returns the
// milliseconds of the part of it timed on its own (0 when none is).
struct Subject {
  std::function<double(LivePreview)> present;
  double totalMs = 0, partMs = 0;
  long paints = 0, frames = 0;

  void turn(int first) {
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    QElapsedTimer timer;
    timer.start();
    for (int i = first; i < first + kFramesPerTurn; ++i) {
      partMs += present(frame(i));
      settle();
    }
    totalMs += timer.nsecsElapsed() / 1e6;
    qApp->removeEventFilter(&counter);
    paints += counter.paints;
    frames += kFramesPerTurn;
  }
};

}  // namespace

int main(int argc, char** argv) {
  keepSessionNoiseOffStandardError();
  QApplication application(argc, argv);

  // The window during the frame-rate phase, with the base sections in; no
  // run goes on, the reports stand in for one.
  BenchModel model(ModelEnvironment::program({"ostvale"}), false);
  model.setMachine(sampleImageMachine());
  model.setRunning(true);
  const core::BenchResults sample = sampleImageResults();
  using core::BenchPhase, core::BenchProgress, core::BenchResultUpdate;
  model.apply(BenchProgress(BenchPhase::memory, 0, BenchResultUpdate{sample.cpu}));
  model.apply(BenchProgress(BenchPhase::disk, 0, BenchResultUpdate{sample.memory}));
  model.apply(BenchProgress(BenchPhase::gpuFP32, 0, BenchResultUpdate{sample.disk}));
  model.apply(BenchProgress(BenchPhase::gpuFPS, 0.3, BenchResultUpdate{sample.gpu}));
  ContentView view(model);
  view.show();
  Subject window{[&](LivePreview f) {
    model.showPreview(std::move(f));
    QElapsedTimer refresh;
    refresh.start();
    view.refresh();
    return refresh.nsecsElapsed() / 1e6;
  }};

  // The preview card alone, as large as in the window, in a window of its
  // own size.
  PreviewPresenter presenter;
  QWidget host;
  host.resize(view.previewCard().size());
  PreviewCard card(&host);
  card.setLiveView(new PreviewPixelView(&presenter));
  card.resize(host.size());
  host.show();
  Subject alone{[&](LivePreview f) {
    card.setState(
        {true, BenchPhase::gpuFPS, false, PreviewFrameInfo{f.scene, f.resolution, f.measuredFPS}});
    presenter.present(f);
    return 0.0;
  }};

  window.present(frame(0));
  alone.present(frame(0));
  settle();
  for (int t = 0; t < kTurns; ++t) {
    window.turn(t * kFramesPerTurn);
    alone.turn(t * kFramesPerTurn);
  }

  std::printf("window_frame_ms %.4f\n", window.totalMs / window.frames);
  std::printf("window_frame_paints %.2f\n", double(window.paints) / window.frames);
  std::printf("window_refresh_ms %.4f\n", window.partMs / window.frames);
  std::printf("card_frame_ms %.4f\n", alone.totalMs / alone.frames);
  std::printf("card_frame_paints %.2f\n", double(alone.paints) / alone.frames);
  return 0;
}
