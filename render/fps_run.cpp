/*
 * Runs the frame-rate phase on the system's default device. runFPS reports progress 0, keeps freed
 * heap memory mapped while the phase runs, makes the queue and the raster scene content, and hands
 * a GpuSceneRenderer to runScenes with core::now as its clock. The renderer holds one colour and
 * one depth texture per resolution, made in beginResolution and dropped in endResolution. It makes
 * the ray-tracing resources only when prepareRayTracing is called. Each renderFrame waits for its
 * own command buffer, so preview copies stay off the clock.
 */
#include "render/fps_run.h"

#include <memory>
#include <utility>

#include "core/timing.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/dispatch.h"
#include "render/fps_driver.h"
#include "render/freed_memory.h"
#include "render/raster_scenes.h"
#include "render/rt_scene.h"

namespace ostvale::render {
namespace {

// The scenes on the device: one queue, one command buffer in flight, each
// frame awaited before the next is encoded, and each preview copy, and the
// window's draw of it, awaited after its frame's time was taken, before the
// next frame starts.
class GpuSceneRenderer final : public SceneRenderer {
 public:
  // Device and queue are shared with runFPS. The preview is not owned, and a null one makes
  // previewFrame do nothing.
  GpuSceneRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                   RasterSceneContent content, FPSPreview* preview, int rtCubesPerSide)
      : device_(std::move(device)),
        queue_(std::move(queue)),
        content_(std::move(content)),
        preview_(preview),
        rtCubesPerSide_(rtCubesPerSide) {}

  std::string deviceName() const override { return device_->name(); }

  // Returns nothing on success. Otherwise it returns the reason makeRTRayTracingResources wrote,
  // and rayTracing_ stays empty, so scenes 4 and 5 yield no time.
  std::optional<std::string> prepareRayTracing() override {
    std::string reason;
    rayTracing_ = makeRTRayTracingResources(*device_, *queue_, reason, rtCubesPerSide_);
    if (rayTracing_) return std::nullopt;
    return reason;
  }

  bool beginResolution(const FPSRenderResolution& resolution) override {
    auto width = static_cast<uint32_t>(resolution.width);
    auto height = static_cast<uint32_t>(resolution.height);
    // The colour target is a render target for the raster scenes. It is also shader-writable
    // because encodeRayTracedFrame binds it to its compute kernels.
    auto color =
        device_->newTexture({gpu::PixelFormat::bgra8Unorm, width, height,
                             gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                 gpu::TextureUsage::renderTarget,
                             gpu::StorageMode::privateStorage});
    auto depth =
        device_->newTexture({gpu::PixelFormat::depth32Float, width, height,
                             gpu::TextureUsage::renderTarget, gpu::StorageMode::privateStorage});
    // When either allocation fails, the members and the preview's source are left as they were.
    if (!color || !depth) return false;
    color_ = *color;
    depth_ = *depth;
    if (preview_) preview_->attachSource(color_);
    cameras_ = fpsCameras(resolution.width, resolution.height);
    return true;
  }

  // The preview keeps its last source until it is given another.
  void endResolution() override {
    color_.reset();
    depth_.reset();
  }

  std::optional<double> renderFrame(int scene, int64_t frame) override {
    // The clock starts before the command buffer is made, so encoding, submission and the wait for
    // completion all count in the frame time.
    const double t0 = core::now();
    auto made = queue_->commandBuffer();
    if (!made) return std::nullopt;
    gpu::CommandBuffer& commandBuffer = **made;
    // Scenes 0 to 3 are rasterised; scene 4 uses the reflection kernel and any higher index uses
    // the shadow kernel.
    if (scene < 4) {
      const RasterScene& raster = content_.scene(scene);
      encodeRasterFrame(commandBuffer, raster, content_.depthState(), color_, depth_,
                        raster.camera == SceneCamera::main ? cameras_.main : cameras_.lighting,
                        frame);
    } else {
      if (!rayTracing_) return std::nullopt;
      encodeRayTracedFrame(
          commandBuffer, scene == 4 ? rayTracing_->reflectionPipeline : rayTracing_->shadowPipeline,
          *rayTracing_, color_, frame);
    }
    if (!gpu::commitAndWait(commandBuffer)) return std::nullopt;
    return core::now() - t0;
  }

  // A copy that fails is delivered all the same; its status is the
  // observer's to read. The window's draw of the copy is waited for too.
  void previewFrame(int scene, const std::string& resolutionLabel, int64_t frame, double seconds,
                    bool isWarmup) override {
    if (!preview_) return;
    if (auto copy = preview_->capture(fpsSceneNames[size_t(scene)], resolutionLabel, frame, seconds,
                                      isWarmup)) {
      (void)gpu::commitAndWait(*copy);
      preview_->awaitWindow();
    }
  }

 private:
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::CommandQueue> queue_;
  RasterSceneContent content_;
  FPSPreview* preview_;
  int rtCubesPerSide_;
  std::optional<RTRayTracingResources> rayTracing_;
  std::shared_ptr<gpu::Texture> color_;
  std::shared_ptr<gpu::Texture> depth_;
  FPSCameras cameras_{};
};

}  // namespace

std::optional<FPSResults> runFPS(const core::PhaseProgressFn& progress, FPSPreview* preview,
                                 const FPSRunConfig& config) {
  if (progress) progress(core::BenchPhase::gpuFPS, 0);
  keepFreedHeapMemory();
  // This is declared right after the settings change and before the device, so it is destroyed
  // last. Every return, early ones included, restores the settings after the renderer and the
  // local device handles are gone.
  struct ReleaseAtEnd {
    ~ReleaseAtEnd() { releaseFreedHeapMemory(); }
  } releaseAtEnd;
  auto device = gpu::Device::systemDefault();
  if (!device) return std::nullopt;
  auto queue = (*device)->newCommandQueue();
  if (!queue) return std::nullopt;
  auto content = RasterSceneContent::make(**device, config.sceneSizes);
  if (!content) return std::nullopt;
  GpuSceneRenderer renderer(*device, *queue, std::move(*content), preview, config.rtCubesPerSide);
  return runScenes(renderer, config, progress, core::now);
}

}  // namespace ostvale::render
