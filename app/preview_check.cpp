/*
 * Checks the preview path end to end on the default GPU device. A compute kernel fills a 1920 x
 * 1080 texture, and a preview capture then copies that texture down. The copy's luma statistics
 * decide pass or fail. The order matters: the fill completes before the capture reads the source.
 * The observer that feeds a FrameBox is set before the capture is committed and cleared after the
 * wait.
 */
#include "app/preview_check.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/platform_texts.h"
#include "app/standard_output.h"
#include "core/format.h"
#include "gpu/command.h"
#include "gpu/library.h"
#include "gpu/texture.h"
#include "shaders/embedded.h"

namespace ostvale::app {
namespace {

constexpr uint32_t kSourceWidth = 1920;
constexpr uint32_t kSourceHeight = 1080;

// Where the capture's observer leaves the frame. The observer holds it too,
// so a copy that completes after the check has stopped waiting still writes
// into live memory.
class FrameBox {
 public:
  void store(const render::FPSPreviewFrame& frame) {
    {
      std::lock_guard lock(mutex_);
      frame_ = frame;
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once.
    arrived_.notify_all();
  }

  // Returns whatever frame is held when the wait ends, or an empty value on timeout. The predicate
  // also covers a frame that was stored before the wait began.
  std::optional<render::FPSPreviewFrame> waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return frame_.has_value(); });
    return frame_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<render::FPSPreviewFrame> frame_;
};

// Returns nullptr if any of the three steps fails: the library, the function or the pipeline.
std::shared_ptr<gpu::ComputePipeline> fillPipeline(gpu::Device& device, std::string_view source,
                                                   const std::string& kernel) {
  auto library = device.newLibrary(source);
  if (!library) return nullptr;
  std::optional<gpu::Function> function =
      (*library)->newFunction(kernel, gpu::FunctionStage::compute);
  if (!function) return nullptr;
  auto pipeline = device.newComputePipeline(*function);
  return pipeline ? *pipeline : nullptr;
}

}  // namespace

PreviewPixelStatistics previewPixelStatistics(const render::PreviewImage& image) {
  PreviewPixelStatistics s;
  s.width = image.width;
  s.height = image.height;
  const size_t n = size_t{image.width} * image.height;
  // An empty or short buffer returns only the sizes, with every statistic at 0, and that always
  // fails the pass check.
  if (n == 0 || image.bgra.size() < n * 4) return s;
  double minimum = 1, maximum = 0, sum = 0, sumOfSquares = 0;
  size_t nonBlack = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* pixel = &image.bgra[i * 4];  // B, G, R, A
    // Rec. 709 luma weights, applied to R, G and B at their byte offsets 2, 1 and 0.
    const double y =
        0.2126 * (pixel[2] / 255.0) + 0.7152 * (pixel[1] / 255.0) + 0.0722 * (pixel[0] / 255.0);
    if (y > 0.02) ++nonBlack;
    minimum = std::min(minimum, y);
    maximum = std::max(maximum, y);
    sum += y;
    sumOfSquares += y * y;
  }
  const double mean = sum / double(n);
  // The mean of squares minus the squared mean can dip just below zero from rounding. For example,
  // half the pixels black and half white gives a mean of 0.5, a variance of 0.25, a range of 1 and
  // a non-black share of 0.5.
  s.variance = std::max(0.0, sumOfSquares / double(n) - mean * mean);
  s.nonBlackShare = double(nonBlack) / double(n);
  s.range = maximum - minimum;
  return s;
}

std::string previewStatisticsLine(const PreviewPixelStatistics& s) {
  return core::formatC("preview verification: %ux%u range %.4f variance %.6f non-black %.1f%%",
                       s.width, s.height, s.range, s.variance, 100 * s.nonBlackShare);
}

bool previewStatisticsPass(const PreviewPixelStatistics& s) {
  // All three bounds are strict, so an image that sits exactly on a threshold fails.
  return s.nonBlackShare > 0.1 && s.variance > 0.001 && s.range > 0.05;
}

PreviewCheckConfig PreviewCheckConfig::program() {
  PreviewCheckConfig config;
  // If the shader is not found, this gives an empty source.
  config.fillSource = shaders::find("preview_verification.comp").value_or("");
  config.printLine = printStandardLine;
  return config;
}

bool verifyPreviewPipeline(const PreviewCheckConfig& config) {
  auto fail = [&](const char* what) {
    config.printLine(std::string("preview verification failed: ") + what);
    return false;
  };
  auto device = gpu::Device::systemDefault();
  // No device and no queue print the same line, with no "failed:" detail.
  if (!device) {
    config.printLine(kPreviewCheckNoDevice);
    return false;
  }
  auto queue = (*device)->newCommandQueue();
  if (!queue) {
    config.printLine(kPreviewCheckNoDevice);
    return false;
  }
  auto source =
      (*device)->newTexture({gpu::PixelFormat::bgra8Unorm, kSourceWidth, kSourceHeight,
                             gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                 gpu::TextureUsage::renderTarget,
                             gpu::StorageMode::privateStorage});
  if (!source) return fail("could not create source texture");

  std::shared_ptr<gpu::ComputePipeline> pipeline =
      fillPipeline(**device, config.fillSource, config.fillKernel);
  if (!pipeline) return fail("could not create fill pipeline");
  auto fill = (*queue)->commandBuffer();
  if (!fill) return fail("could not create fill pipeline");
  auto encoder = (*fill)->computeCommandEncoder();
  if (!encoder) return fail("could not create fill pipeline");
  encoder.setComputePipelineState(pipeline);
  encoder.setTexture(*source, 0);
  // The grid covers every source pixel, in 16 x 16 groups.
  encoder.dispatchThreads(gpu::Size{kSourceWidth, kSourceHeight, 1}, gpu::Size{16, 16, 1});
  encoder.endEncoding();
  (*fill)->commit();
  (*fill)->waitUntilCompleted();
  // The synchronous wait and the status check make sure the source is fully written before the
  // capture reads it.
  if ((*fill)->status() != gpu::CommandBuffer::Status::completed || !(*fill)->error().empty())
    return fail("source render did not complete");

  std::shared_ptr<render::FPSPreview> preview = render::FPSPreview::make(*device, *queue);
  if (!preview) return fail("could not create FPSPreview");
  preview->attachSource(*source);
  auto box = std::make_shared<FrameBox>();
  preview->setObserver([box](const render::FPSPreviewFrame& frame) { box->store(frame); });
  std::shared_ptr<gpu::CommandBuffer> copy =
      preview->capture("Verification", "1080p", 0, 1.0 / 60.0, false);
  if (!copy) return fail("capture was not recorded");
  copy->commit();

  std::optional<render::FPSPreviewFrame> frame = box->waitFor(config.waitSeconds);
  // Clearing the observer stops later frames from being stored. The FrameBox itself stays alive as
  // long as a pending callback holds it.
  preview->setObserver({});
  if (!frame) return fail("no preview frame arrived");
  // A frame can arrive while its copy has not completed or has no texture, and either case counts
  // as failure.
  if (!frame->commandBuffer ||
      frame->commandBuffer->status() != gpu::CommandBuffer::Status::completed || !frame->texture)
    return fail("preview copy did not complete");

  const PreviewPixelStatistics s = previewPixelStatistics(*frame->texture);
  config.printLine(previewStatisticsLine(s));
  const bool pass = previewStatisticsPass(s);
  config.printLine(pass ? "PREVIEW_PIXEL_VARIANCE PASS" : "PREVIEW_PIXEL_VARIANCE FAIL");
  return pass;
}

}  // namespace ostvale::app
