#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/texture.h"
#include "platform/clock.h"
#include "render/preview_handoff.h"
#include "render/preview_pacer.h"

namespace ostvale::render {

// The pixels of one preview copy, read back once the copy completed: BGRA8,
// `width` x `height`, rows of width x 4 bytes, top row first. The window
// draws from this copy, so a later capture never changes a frame it holds.
struct PreviewImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;
};

// One delivered preview copy.
struct FPSPreviewFrame {
  // The copy's pixels; null when the copy failed on the device (the command
  // buffer's status says so).
  std::shared_ptr<const PreviewImage> texture;
  std::shared_ptr<gpu::CommandBuffer> commandBuffer;
  std::string scene;
  std::string resolution;
  int64_t framesDone = 0;
  double sceneSeconds = 0;  // frame number x 0.016
  std::optional<double> measuredFPS;
  // The window's hold on the copy: the render thread waits until the
  // window has drawn it or let it go (render/preview_handoff.h).
  std::shared_ptr<PreviewHold> hold;
};

using FPSPreviewObserver = std::function<void(const FPSPreviewFrame&)>;

// Copies what the scenes render, downscaled to 480 x 270 and at most once per
// `interval`, on its own queue, and hands each finished copy to an observer
// on the GPU completion thread. Shared by the render thread, the main thread
// and the completion thread; its bookkeeping is guarded by one lock.
//
// Each copy is drawn into the preview texture and then read back into a
// buffer of its own, whose pixels the delivered frame carries; a copy holds
// its source render target until it has completed on the device.
class FPSPreview : public std::enable_shared_from_this<FPSPreview> {
 public:
  static constexpr uint32_t width = 480;
  static constexpr uint32_t height = 270;

  // Nothing when the preview texture, shaders, pipeline or sampler cannot be
  // made; the run then renders without a preview. `clock` gives the time
  // the interval is measured on (tests pass their own).
  // `windowWaitSeconds` bounds how long awaitWindow waits for a window to
  // take up a copy.
  static std::shared_ptr<FPSPreview> make(std::shared_ptr<gpu::Device> device,
                                          std::shared_ptr<gpu::CommandQueue> presentationQueue,
                                          double interval = 0.1,
                                          std::function<double()> clock = platform::now,
                                          double windowWaitSeconds = 0.5);

  // The render target the next copies read from.
  void attachSource(std::shared_ptr<gpu::Texture> source);
  // The receiver of finished copies; an empty function detaches it. Copies
  // reach only the observer that is current when they complete: once this
  // returns, no completion handler calls the observer it replaced (it waits
  // for a delivery in progress), so the caller may then destroy what that
  // observer refers to. An observer must therefore not wait, while it is
  // being called, for the thread that calls this.
  void setObserver(FPSPreviewObserver observer);
  // Called for every rendered frame. Returns the copy's command buffer, not
  // committed, when a copy is due; the caller commits it. The frame loop
  // then waits for it, after the frame's time was taken and before the next
  // frame starts, since the copy shares the frames' queue.
  std::shared_ptr<gpu::CommandBuffer> capture(const std::string& scene,
                                              const std::string& resolution, int64_t frame,
                                              double frameSeconds, bool isWarmup);
  // After the last copy has completed: waits until the window has drawn it
  // or let it go, since the window's draw shares the frames' queue too. A
  // copy no window takes up within the bound is not drawn later.
  void awaitWindow();

  ~FPSPreview();
  FPSPreview(const FPSPreview&) = delete;
  FPSPreview& operator=(const FPSPreview&) = delete;

 private:
  struct Resources;
  FPSPreview(double interval, double windowWaitSeconds);
  // Runs on the completion thread when a copy has finished.
  void deliver(uint64_t generation, FPSPreviewFrame frame, const gpu::Buffer& pixels,
               gpu::CommandBuffer& done);

  std::unique_ptr<Resources> resources_;
  std::function<double()> clock_;
  // Held while a copy is handed to the observer; setObserver takes it first.
  std::recursive_mutex delivery_;
  double windowWaitSeconds_;
  // Guards the five fields below.
  std::mutex lock_;
  std::shared_ptr<gpu::Texture> source_;
  FPSPreviewObserver observer_;
  uint64_t observerGeneration_ = 0;  // counts setObserver calls
  PreviewPacer pacer_;
  std::shared_ptr<PreviewHandoff> handoff_;  // of the last copy, until awaited
};

}  // namespace ostvale::render
