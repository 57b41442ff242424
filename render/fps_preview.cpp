/*
 * Makes a downscaled copy of the scenes' render target at a paced interval and hands it to an
 * observer. make builds the GPU objects once. capture runs on the render thread: it asks the pacer
 * whether a copy is due, encodes a draw of the source into the shared texture and a readback into
 * a fresh buffer, and returns the uncommitted command buffer. The command buffer's completion
 * handler calls deliver, which copies out the pixels and calls the observer. lock_ guards the
 * state the threads share, and delivery_ orders each delivery against setObserver.
 */
#include "render/fps_preview.h"

#include <cstring>

#include "gpu/dispatch.h"
#include "gpu/encoder.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "shaders/embedded.h"

namespace ostvale::render {

// The GPU objects, made once by make and only read afterwards, so capture uses them outside the
// lock.
struct FPSPreview::Resources {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::CommandQueue> queue;
  std::shared_ptr<gpu::Texture> shared;  // where each copy is drawn
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::SamplerState> sampler;
};

namespace {

// 480 pixels x 4 bytes of BGRA8 = 1920 bytes per row, so a readback buffer holds 1920 x 270 =
// 518400 bytes.
constexpr uint32_t kRowBytes = FPSPreview::width * 4;
constexpr std::array<float, 4> kClearColor = {0.02f, 0.03f, 0.05f, 1.0f};

}  // namespace

// Only the pacer and the wait bound are set here; make fills in clock_ and resources_.
FPSPreview::FPSPreview(double interval, double windowWaitSeconds)
    : windowWaitSeconds_(windowWaitSeconds), pacer_(interval) {}

FPSPreview::~FPSPreview() = default;

std::shared_ptr<FPSPreview> FPSPreview::make(std::shared_ptr<gpu::Device> device,
                                             std::shared_ptr<gpu::CommandQueue> presentationQueue,
                                             double interval, std::function<double()> clock,
                                             double windowWaitSeconds) {
  // Any missing input or failed GPU object leaves no preview at all.
  if (!device || !presentationQueue || !clock) return nullptr;
  auto resources = std::make_unique<Resources>();
  auto shared = device->newTexture({gpu::PixelFormat::bgra8Unorm, width, height,
                                    gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                    gpu::StorageMode::privateStorage});
  if (!shared) return nullptr;
  auto text = shaders::find("fps_preview.glsl");
  if (!text) return nullptr;
  auto library = device->newLibrary(*text);
  if (!library) return nullptr;
  auto pipeline = gpu::renderPipeline(*device, **library, "fpsPreviewVertex", "fpsPreviewFragment",
                                      (*shared)->pixelFormat());
  if (!pipeline) return nullptr;
  auto sampler = device->newSamplerState({gpu::SamplerFilter::linear, gpu::SamplerFilter::linear});
  if (!sampler) return nullptr;

  resources->device = std::move(device);
  resources->queue = std::move(presentationQueue);
  resources->shared = *shared;
  resources->pipeline = std::move(pipeline);
  resources->sampler = *sampler;
  // The constructor is private, so make_shared cannot reach it; the object must still be owned by
  // a shared_ptr for weak_from_this in capture to work.
  std::shared_ptr<FPSPreview> preview(new FPSPreview(interval, windowWaitSeconds));
  preview->resources_ = std::move(resources);
  preview->clock_ = std::move(clock);
  return preview;
}

void FPSPreview::attachSource(std::shared_ptr<gpu::Texture> source) {
  std::lock_guard guard(lock_);
  source_ = std::move(source);
}

void FPSPreview::setObserver(FPSPreviewObserver observer) {
  // delivery_ is taken before lock_, the same order as in deliver, and holding it makes this wait
  // for a delivery in progress. Because it is recursive, an observer may call setObserver from
  // within its own delivery.
  std::lock_guard delivering(delivery_);
  std::lock_guard guard(lock_);
  observer_ = std::move(observer);
  // Bumping the generation makes deliver drop every copy still in flight for the replaced
  // observer.
  ++observerGeneration_;
  if (!observer_) pacer_.detach();
}

std::shared_ptr<gpu::CommandBuffer> FPSPreview::capture(const std::string& scene,
                                                        const std::string& resolution,
                                                        int64_t frame, double frameSeconds,
                                                        bool isWarmup) {
  PreviewPacer::Decision decision;
  std::shared_ptr<gpu::Texture> source;
  uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    // The pacer decision, source and generation are read in one locked section, so the copy
    // belongs to the observer current at this moment.
    decision = pacer_.frame(scene, frameSeconds, isWarmup, clock_(), bool(observer_));
    if (!decision.due) return nullptr;
    source = source_;
    generation = observerGeneration_;
  }
  // Without a source the interval is still used up.
  if (!source) return nullptr;

  const Resources& r = *resources_;
  // Each copy gets its own shared-storage buffer, so a later capture never overwrites pixels an
  // earlier delivery is reading.
  auto pixels = r.device->newBuffer(uint64_t{kRowBytes} * height, gpu::StorageMode::shared);
  auto made = r.queue->commandBuffer();
  if (!pixels || !made) return nullptr;
  std::shared_ptr<gpu::CommandBuffer> commandBuffer = *made;
  gpu::RenderPassDescriptor pass;
  // The preview texture is cleared, then a draw of three vertices samples the source with the
  // linear sampler, scaling it to 480 x 270.
  pass.color = {r.shared, gpu::LoadAction::clear, gpu::StoreAction::store, kClearColor};
  auto encoder = commandBuffer->renderCommandEncoder(pass);
  if (!encoder) return nullptr;
  encoder.setRenderPipelineState(r.pipeline);
  encoder.setFragmentTexture(source, 0);
  encoder.setFragmentSamplerState(r.sampler, 0);
  encoder.drawPrimitives(0, 3);
  encoder.endEncoding();
  auto blit = commandBuffer->blitCommandEncoder();
  if (!blit) return nullptr;
  // Encoded after the draw in the same command buffer, so the readback sees the finished preview
  // texture.
  blit.copyFromTexture(r.shared, {0, 0, width, height}, *pixels, 0, kRowBytes);
  blit.endEncoding();

  auto handoff = std::make_shared<PreviewHandoff>();
  // sceneSeconds is the frame number x 0.016 (frame 100 gives 1.6); deliver fills in the texture
  // and command buffer later.
  FPSPreviewFrame record{nullptr,
                         nullptr,
                         scene,
                         resolution,
                         decision.framesDone,
                         double(frame) * 0.016,
                         decision.measuredFPS,
                         std::make_shared<PreviewHold>(handoff)};
  {
    std::lock_guard guard(lock_);
    // Only the latest copy's handoff is kept, and awaitWindow waits on it.
    handoff_ = handoff;
  }
  // The handler holds only a weak pointer, so a preview destroyed before completion is not called,
  // and it keeps the pixel buffer alive until delivery.
  commandBuffer->addCompletedHandler([weak = weak_from_this(), generation,
                                      record = std::move(record),
                                      pixels = *pixels](gpu::CommandBuffer& done) mutable {
    if (auto self = weak.lock()) self->deliver(generation, std::move(record), *pixels, done);
  });
  return commandBuffer;
}

void FPSPreview::awaitWindow() {
  std::shared_ptr<PreviewHandoff> handoff;
  {
    std::lock_guard guard(lock_);
    // Moving the handoff out means each copy is awaited once, and the wait runs outside the lock
    // so captures and deliveries are not blocked.
    handoff = std::move(handoff_);
  }
  if (handoff) handoff->wait(windowWaitSeconds_);
}

void FPSPreview::deliver(uint64_t generation, FPSPreviewFrame frame, const gpu::Buffer& pixels,
                         gpu::CommandBuffer& done) {
  std::lock_guard delivering(delivery_);
  FPSPreviewObserver observer;
  {
    std::lock_guard guard(lock_);
    // A copy captured for an earlier observer, or completing after a detach, is dropped here.
    if (generation != observerGeneration_ || !observer_) return;
    observer = observer_;
  }
  // When the command buffer did not complete, the frame is delivered without pixels and its
  // commandBuffer carries the status.
  if (done.status() == gpu::CommandBuffer::Status::completed) {
    auto image = std::make_shared<PreviewImage>();
    image->width = width;
    image->height = height;
    const auto* bytes = static_cast<const uint8_t*>(pixels.contents());
    image->bgra.assign(bytes, bytes + size_t{kRowBytes} * height);
    frame.texture = std::move(image);
  }
  frame.commandBuffer = done.shared_from_this();
  // lock_ is released here but delivery_ stays held until the observer returns, which is what lets
  // setObserver wait for this call.
  observer(frame);
}

}  // namespace ostvale::render
