// Runs the frame-rate phase at the program's sizes and prints its table, then
// what one frame costs through the GPU layer: a clear-only 1080p frame
// encoded, committed and waited for through the layer against the same frame
// in plain Vulkan (bench/plain_vulkan.cpp) in the same run. Prints the table
// and one line "clear_vs_plain ours=FPS ref=FPS ratio=R" for bench/render-full.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/plain_vulkan.h"
#include "core/timing.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/dispatch.h"
#include "gpu/texture.h"
#include "render/fps_run.h"

namespace {

using ostvale::core::now;
namespace gpu = ostvale::gpu;
namespace render = ostvale::render;

constexpr uint32_t kClearWidth = 1920;
constexpr uint32_t kClearHeight = 1080;

// A clear-only frame through the layer, timed as a scene frame is: from
// making the command buffer until it has completed.
class LayerClearFrames {
 public:
  bool make() {
    auto device = gpu::Device::systemDefault();
    if (!device) return false;
    auto queue = (*device)->newCommandQueue();
    auto target =
        (*device)->newTexture({gpu::PixelFormat::bgra8Unorm, kClearWidth, kClearHeight,
                               gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                   gpu::TextureUsage::renderTarget,
                               gpu::StorageMode::privateStorage});
    if (!queue || !target) return false;
    queue_ = *queue;
    pass_.color = {
        *target, gpu::LoadAction::clear, gpu::StoreAction::store, {0.02f, 0.03f, 0.05f, 1}};
    return true;
  }

  std::optional<double> frame() {
    double start = now();
    auto commandBuffer = queue_->commandBuffer();
    if (!commandBuffer) return std::nullopt;
    (*commandBuffer)->renderCommandEncoder(pass_).endEncoding();
    if (!gpu::commitAndWait(**commandBuffer)) return std::nullopt;
    return now() - start;
  }

 private:
  std::shared_ptr<gpu::CommandQueue> queue_;
  gpu::RenderPassDescriptor pass_;
};

// Frames per second of `frame` over a burst of about `seconds`.
std::optional<double> burst(const std::function<std::optional<double>()>& frame, double seconds) {
  int frames = 0;
  double elapsed = 0;
  while (elapsed < seconds || frames < 3) {
    auto s = frame();
    if (!s) return std::nullopt;
    elapsed += *s;
    ++frames;
  }
  return frames / elapsed;
}

void printTable(const render::FPSResults& results) {
  std::printf("device: %s\n", results.device.c_str());
  std::printf("%-15s %-6s %10s %10s %10s %7s %8s\n", "scene", "res", "avg fps", "1% low", "p99 ms",
              "frames", "spread%");
  for (const render::FPSResult& r : results.scenes)
    std::printf("%-15s %-6s %10.3f %10.3f %10.1f %7lld %8.1f\n", r.name.c_str(),
                r.resolutionLabel().c_str(), r.avg, r.low1, r.p99FrameTimeMs,
                static_cast<long long>(r.frames), r.spreadPercent);
  for (const auto& [key, reason] : results.unavailableScenes)
    std::printf("%s: %s\n", key.c_str(), reason.c_str());
  if (results.sustained) {
    const render::FPSResult& s = *results.sustained;
    std::printf(
        "sustained %s %s: avg %.3f fps, 1%% low %.3f, p99 %.1f ms, %lld frames, "
        "stability %.1f%%\n",
        s.name.c_str(), s.resolutionLabel().c_str(), s.avg, s.low1, s.p99FrameTimeMs,
        static_cast<long long>(s.frames), results.sustainedStabilityPercent);
  } else {
    std::printf("sustained: absent\n");
  }
}

double median(std::vector<double> values) { return ostvale::core::medianValue(std::move(values)); }

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::fprintf(stderr, "rendering the frame-rate phase at the program's sizes...\n");
  const double start = now();
  double lastReport = start;
  auto results = render::runFPS(
      [&](ostvale::core::BenchPhase, double within) {
        if (now() - lastReport < 30) return;
        lastReport = now();
        std::fprintf(stderr, "  %3.0f%% after %.0f s\n", within * 100, lastReport - start);
      },
      nullptr);
  if (!results) {
    std::fprintf(stderr, "runFPS gave no result\n");
    return 1;
  }
  std::printf("phase: %.0f s\n", now() - start);
  printTable(*results);

  // The machine's load drifts, so the two take turns in short bursts, the
  // first of each pair alternating; the ratio is the median of the pairs'
  // ratios, the rates the medians of the bursts.
  LayerClearFrames layer;
  std::string error;
  auto plain =
      ostvale::bench::PlainClearFrames::make(results->device, kClearWidth, kClearHeight, error);
  if (!layer.make() || !plain) {
    std::fprintf(stderr, "clear frames: %s\n", plain ? "the layer failed" : error.c_str());
    return 1;
  }
  auto ourFrame = [&] { return layer.frame(); };
  auto plainFrame = [&] { return plain->frame(error); };
  std::vector<double> ours, ref, ratios;
  for (int round = -2; round < 60; ++round) {
    std::optional<double> o, r;
    if (round % 2 == 0) {
      o = burst(ourFrame, 0.1);
      r = burst(plainFrame, 0.1);
    } else {
      r = burst(plainFrame, 0.1);
      o = burst(ourFrame, 0.1);
    }
    if (!o || !r) {
      std::fprintf(stderr, "clear frames: %s\n", o ? error.c_str() : "the layer failed");
      return 1;
    }
    if (round < 0) continue;  // warm-up
    ours.push_back(*o);
    ref.push_back(*r);
    ratios.push_back(*o / *r);
  }
  std::printf("clear_vs_plain ours=%.1f ref=%.1f ratio=%.3f\n", median(ours), median(ref),
              median(ratios));
  return 0;
}
