// Runs the frame-rate phase at the program's sizes and prints its table, then
// what one frame costs through the GPU layer: a clear-only 1080p frame
// encoded, committed and waited for through the layer against the same frame
// in plain Vulkan (bench/plain_vulkan.cpp) in the same run. Prints the table
// and one line "clear_vs_plain ours=FPS ref=FPS ratio=R" for bench/render-full.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/plain_vulkan.h"
#include "core/timing.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/texture.h"
#include "render/fps_run.h"

namespace {

using ostvale::core::now;
namespace gpu = ostvale::gpu;
namespace render = ostvale::render;

constexpr uint32_t kClearWidth = 1920;
constexpr uint32_t kClearHeight = 1080;

// Frames per second of clear-only frames through the layer, each timed as a
// scene frame is, for about `seconds` after one warm-up frame.
std::optional<double> layerClearFramesPerSecond(double seconds) {
  auto device = gpu::Device::systemDefault();
  if (!device) return std::nullopt;
  auto queue = (*device)->newCommandQueue();
  auto target =
      (*device)->newTexture({gpu::PixelFormat::bgra8Unorm, kClearWidth, kClearHeight,
                             gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                 gpu::TextureUsage::renderTarget,
                             gpu::StorageMode::privateStorage});
  if (!queue || !target) return std::nullopt;
  gpu::RenderPassDescriptor pass;
  pass.color = {*target, gpu::LoadAction::clear, gpu::StoreAction::store, {0.02f, 0.03f, 0.05f, 1}};
  int frames = 0;
  double elapsed = 0;
  for (int round = 0;; ++round) {
    double start = now();
    auto commandBuffer = (*queue)->commandBuffer();
    if (!commandBuffer) return std::nullopt;
    (*commandBuffer)->renderCommandEncoder(pass).endEncoding();
    (*commandBuffer)->commit();
    if (!(*commandBuffer)->waitUntilCompleted() ||
        (*commandBuffer)->status() != gpu::CommandBuffer::Status::completed)
      return std::nullopt;
    double frame = now() - start;
    if (round == 0) continue;  // warm-up
    elapsed += frame;
    ++frames;
    if (elapsed >= seconds && frames >= 3) break;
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

  // The machine's load drifts, so the two are measured in turn, three rounds
  // of about two seconds each, and the medians compared.
  std::vector<double> ours, ref;
  for (int round = 0; round < 3; ++round) {
    auto layer = layerClearFramesPerSecond(2);
    std::string error;
    auto plain = ostvale::bench::plainClearFramesPerSecond(results->device, kClearWidth,
                                                           kClearHeight, 2, error);
    if (!layer || !plain) {
      std::fprintf(stderr, "clear frames: %s\n", layer ? error.c_str() : "the layer failed");
      return 1;
    }
    ours.push_back(*layer);
    ref.push_back(*plain);
    std::fprintf(stderr, "round %d: clear frames ours %.1f plain %.1f\n", round + 1, *layer,
                 *plain);
  }
  double o = median(ours), r = median(ref);
  std::printf("clear_vs_plain ours=%.1f ref=%.1f ratio=%.3f\n", o, r, r > 0 ? o / r : 0.0);
  return 0;
}
