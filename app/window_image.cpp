#include "app/window_image.h"

#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QSaveFile>

#include "app/bench_model.h"
#include "app/command_line.h"
#include "app/content_view.h"

namespace ostvale::app {
namespace {

render::FPSResult scene(const char* name, int64_t width, int64_t height, double avg, double low1) {
  render::FPSResult r;
  r.name = name;
  r.avg = avg;
  r.low1 = low1;
  r.frames = 75;
  r.width = width;
  r.height = height;
  return r;
}

// The sample machine's hardware names say what they are: samples.
constexpr const char* kSampleGpu = "Sample GPU";

}  // namespace

core::MachineInfo sampleImageMachine() {
  core::MachineInfo m;
  m.chip = "Sample CPU";
  m.macOS = "Debian GNU/Linux 12 (bookworm)";
  m.totalCores = 10;
  m.perfCores = 8;
  m.effCores = 2;
  m.ramGB = 64;
  m.gpuCores = "24";
  m.gpuName = kSampleGpu;
  m.modelName = "Sample PC";
  m.modelIdentifier = "sample-board";
  m.storageModel = "Sample NVMe SSD 1TB";
  return m;
}

core::BenchResults sampleImageResults() {
  core::BenchResults r;
  r.cpu.workUnits = 419430400;
  r.cpu.blocks = 409600;
  r.cpu.singleBest = 0.916;
  r.cpu.singleRate = 457.9;
  r.cpu.workers = 10;
  r.cpu.multiElapsed = 1.089;
  r.cpu.multiRate = 3912;
  r.cpu.speedup = 8.54;
  r.memory.bytes = 268435456;
  r.memory.read = {60.1, 60.4, 0.01};
  r.memory.write = {59.6, 60.2, 0.01};
  r.memory.copy = {89.6, 90.2, 0.007};
  r.disk = core::DiskResults{256, {6904, 6950, 0.007}, {5380, 6412, 0.16}};
  core::GPUResults gpu;
  gpu.deviceName = kSampleGpu;
  gpu.fp32 = {6275, 6277, 0.004};
  gpu.fp16 = {7005, 7011, 0.002};
  gpu.matmul = {6812, 6925, 0.02};
  gpu.copy = {375, 377, 0.011};
  gpu.hasMatrixUnits = true;
  r.gpu = gpu;
  render::FPSResults fps;
  fps.device = kSampleGpu;
  fps.scenes = {
      scene("Instancing", 1920, 1080, 148.5, 131.2), scene("Overdraw", 1920, 1080, 64.1, 58.3),
      scene("Lighting", 1920, 1080, 92.7, 81.4),     scene("Particles", 1920, 1080, 121.8, 108.7),
      scene("Instancing", 2560, 1440, 71.2, 63.5),   scene("Overdraw", 2560, 1440, 29.8, 26.7),
      scene("Lighting", 2560, 1440, 44.6, 38.2),     scene("Particles", 2560, 1440, 54.8, 48.1),
      scene("Instancing", 3840, 2160, 32.1, 28.0),   scene("Overdraw", 3840, 2160, 13.5, 11.9),
      scene("Lighting", 3840, 2160, 20.2, 17.4),     scene("Particles", 3840, 2160, 24.7, 21.6),
  };
  r.fps = fps;
  r.seconds = 15.2;
  r.preflight.backgroundCpuPercent = 4;
  r.preflight.freeDiskGB = 410;
  r.preflight.diskSpaceOk = true;
  r.preflight.powerSource = "ac";
  r.preflight.thermalState = "nominal";
  return r;
}

bool renderPreview(const std::string& path, bool running, const std::vector<std::string>& arguments,
                   const std::function<void(const std::string&)>& printLine) {
  // No machine read and no background work; the upload state follows the
  // build, as in the window.
  BenchModel model(ModelEnvironment::program(arguments), false);
  model.setMachine(sampleImageMachine());
  model.setResults(sampleImageResults());
  if (running) {
    model.setResults(std::nullopt);
    model.setRunning(true);
    model.setPhase(core::BenchPhase::gpuFP32);
  }
  if (hasArgument(arguments, "--start-screen")) {
    model.setResults(std::nullopt);
    model.setRunning(false);
  }

  // The view sizes itself to its content as it is made.
  ContentView view(model);
  const int height = view.height();

  const qreal ratio = qApp->devicePixelRatio();
  QImage image(QSize(ContentView::kWidth, height) * ratio, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return false;
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  // Only what the content paints, its own background first: a top-level
  // widget would otherwise be filled with the platform's window colour.
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

  // Written beside the target and renamed over it, so a failed write leaves
  // no partial image.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG") || !file.commit()) return false;
  printLine("rendered " + std::to_string(ContentView::kWidth) + "x" + std::to_string(height) +
            " pt preview to " + path);
  return true;
}

}  // namespace ostvale::app
