// The Instancing scene at 1080p, 1440p and 4K in the phase's order, as the
// phase renders it: ten warm-up frames, then frames for a few seconds, each
// timed around its committed and awaited command buffer. With "kept" the
// process keeps the heap memory it frees, as runFPS sets it; with "default"
// the C library hands emptied heaps back to the kernel. Prints one line for
// bench/render-instancing:
//   instancing MODE 1080p=FPS 1440p=FPS 4K=FPS faults_per_frame=A,B,C
#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/timing.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/dispatch.h"
#include "gpu/texture.h"
#include "render/fps_records.h"
#include "render/freed_memory.h"
#include "render/raster_scenes.h"

namespace {

namespace gpu = ostvale::gpu;
namespace render = ostvale::render;
using ostvale::core::now;

constexpr int kWarmupFrames = 10;
constexpr double kTimedSeconds = 5;

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Measured {
  double fps = 0;
  double faultsPerFrame = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "kept" && mode != "default") {
    std::fprintf(stderr, "usage: %s kept|default\n", argv[0]);
    return 2;
  }
  if (mode == "kept") render::keepFreedHeapMemory();
  auto device = gpu::Device::systemDefault();
  if (!device) return 1;
  auto queue = (*device)->newCommandQueue();
  auto content = render::RasterSceneContent::make(**device);
  if (!queue || !content) return 1;
  const render::RasterScene& scene = content->scene(0);

  std::vector<Measured> measured;
  for (const render::FPSRenderResolution& resolution : render::fpsRenderResolutions) {
    auto width = static_cast<uint32_t>(resolution.width);
    auto height = static_cast<uint32_t>(resolution.height);
    auto color =
        (*device)->newTexture({gpu::PixelFormat::bgra8Unorm, width, height,
                               gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                   gpu::TextureUsage::renderTarget,
                               gpu::StorageMode::privateStorage});
    auto depth =
        (*device)->newTexture({gpu::PixelFormat::depth32Float, width, height,
                               gpu::TextureUsage::renderTarget, gpu::StorageMode::privateStorage});
    if (!color || !depth) return 1;
    const render::Float4x4 camera = render::fpsCameras(resolution.width, resolution.height).main;
    auto frame = [&](int64_t number) -> std::optional<double> {
      const double t0 = now();
      auto commandBuffer = (*queue)->commandBuffer();
      if (!commandBuffer) return std::nullopt;
      render::encodeRasterFrame(**commandBuffer, scene, content->depthState(), *color, *depth,
                                camera, number);
      if (!gpu::commitAndWait(**commandBuffer)) return std::nullopt;
      return now() - t0;
    };
    int64_t number = 0;
    for (; number < kWarmupFrames; ++number)
      if (!frame(number)) return 1;
    const long faultsBefore = minorFaults();
    double total = 0;
    int frames = 0;
    while (total < kTimedSeconds || frames < 3) {
      auto seconds = frame(number++);
      if (!seconds) return 1;
      total += *seconds;
      ++frames;
    }
    measured.push_back({frames / total, double(minorFaults() - faultsBefore) / frames});
  }
  std::printf("instancing %-7s 1080p=%.3f 1440p=%.3f 4K=%.3f faults_per_frame=%.0f,%.0f,%.0f\n",
              mode.c_str(), measured[0].fps, measured[1].fps, measured[2].fps,
              measured[0].faultsPerFrame, measured[1].faultsPerFrame, measured[2].faultsPerFrame);
  return 0;
}
