/*
 * Measures two rates for the extended suite. The first is the host's memcpy of seeded words into a
 * device-shared buffer, timed over three passes with the buffer's first kCopyHashBytes hashed
 * after each timed copy. The second is a texture fill, where each frame one triangle samples a
 * small seeded source texture across a large render target. makeFill builds the pipeline, textures
 * and sampler and uploads the texels through a staging buffer and a blit; drawFrame renders and
 * waits for each frame with a time-out. Any failure in set-up, the warm-up frame or a timed frame
 * makes the whole result absent.
 */
#include "extended/gpu_transfer.h"

#include <cstring>
#include <memory>

#include "core/aligned_buffer.h"
#include "core/numeric.h"
#include "extended/cpu_pack.h"
#include "extended/hashing.h"
#include "extended/three_pass.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "gpu/texture.h"
#include "shaders/embedded.h"

namespace ostvale::extended {
namespace {

// Page-sized alignment for the host copy buffer.
constexpr uint64_t kHostAlignment = 4096;
// 64 texels × 4 bytes = 256 bytes per source row.
constexpr size_t kFillSourceBytesPerRow = kFillSourceSize * 4;

// The fill test's objects; the source texture holds the seeded texels.
struct Fill {
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::Texture> source;
  std::shared_ptr<gpu::Texture> target;
  // Left null while the texels upload and set only once the sampler exists.
  std::shared_ptr<gpu::SamplerState> sampler;
};

// Writes the texels into the private source texture through a shared buffer
// and a copy on the device; false when that fails.
bool uploadTexels(gpu::Device& device, gpu::CommandQueue& queue, const Fill& fill,
                  const std::vector<uint8_t>& texels, double waitSeconds) {
  // The source texture is private, so the texels reach it only through this shared staging buffer
  // and a device-side copy. The region is 64 × 64 from the origin, which needs exactly 16384
  // bytes, the size fillTextureBytes returns.
  auto staging = device.newBuffer(texels.data(), texels.size(), gpu::StorageMode::shared);
  auto commandBuffer = queue.commandBuffer();
  if (!staging || !commandBuffer) return false;
  auto blit = (*commandBuffer)->blitCommandEncoder();
  if (!blit) return false;
  blit.copyFromBuffer(*staging, 0, kFillSourceBytesPerRow, fill.source,
                      gpu::Region{0, 0, kFillSourceSize, kFillSourceSize});
  blit.endEncoding();
  // Waits with the time-out, so a stalled device makes the upload fail rather than hang.
  return gpu::commitAndWait(**commandBuffer, waitSeconds);
}

std::optional<Fill> makeFill(gpu::Device& device, gpu::CommandQueue& queue, uint64_t seed,
                             const GPUTransferConfig& config) {
  // A missing shader source is passed as empty text, and the library check below then decides.
  auto library = device.newLibrary(shaders::find("texture_fill.glsl").value_or(""));
  if (!library) return std::nullopt;
  auto pipeline = gpu::renderPipeline(device, **library, "fillVertex", "fillFragment");
  auto source =
      device.newTexture({gpu::PixelFormat::rgba8Unorm, kFillSourceSize, kFillSourceSize,
                         gpu::TextureUsage::shaderRead, gpu::StorageMode::privateStorage});
  auto target =
      device.newTexture({gpu::PixelFormat::bgra8Unorm, config.fillSize, config.fillSize,
                         gpu::TextureUsage::renderTarget, gpu::StorageMode::privateStorage});
  if (!pipeline || !source || !target) return std::nullopt;
  // The sampler is null at this point; uploadTexels needs only the source texture.
  Fill fill{pipeline, *source, *target, nullptr};
  if (!uploadTexels(device, queue, fill, fillTextureBytes(seed), config.waitSeconds))
    return std::nullopt;
  auto sampler = device.newSamplerState({gpu::SamplerFilter::linear, gpu::SamplerFilter::linear});
  if (!sampler) return std::nullopt;
  fill.sampler = *sampler;
  return fill;
}

// One frame: the whole target cleared and covered by one triangle sampling
// the source texture; the target is not stored. False when it failed.
bool drawFrame(gpu::CommandQueue& queue, const Fill& fill, double waitSeconds) {
  auto commandBuffer = queue.commandBuffer();
  if (!commandBuffer) return false;
  gpu::RenderPassDescriptor pass;
  // Cleared to opaque black; StoreAction::dontCare discards the rendered pixels after the pass.
  pass.color = {fill.target, gpu::LoadAction::clear, gpu::StoreAction::dontCare, {0, 0, 0, 1}};
  auto encoder = (*commandBuffer)->renderCommandEncoder(pass);
  if (!encoder) return false;
  encoder.setRenderPipelineState(fill.pipeline);
  encoder.setFragmentTexture(fill.source, 0);
  encoder.setFragmentSamplerState(fill.sampler, 0);
  // Three vertices starting at vertex 0, with no vertex buffer bound.
  encoder.drawPrimitives(0, 3);
  encoder.endEncoding();
  return gpu::commitAndWait(**commandBuffer, waitSeconds);
}

}  // namespace

void transferWords(uint64_t seed, uint64_t* words, size_t count) {
  core::Xorshift64 g{seed};
  // Word k takes the generator's output after k + 1 steps.
  for (size_t k = 0; k < count; ++k) words[k] = g.next();
}

std::vector<uint8_t> fillTextureBytes(uint64_t seed) {
  // XORing the mask keeps the texels apart from the transfer words drawn from the same seed. The
  // 64 × 64 × 4 = 16384 byte count is computed in int64_t.
  return xorshiftBytes(seed ^ kFillTextureSeedMask, int64_t{kFillSourceSize} * kFillSourceSize * 4);
}

std::optional<GPUTransferResults> runGPUExtended(uint64_t seed,
                                                 const core::ProgressFn& /*progress*/,
                                                 const GPUTransferConfig& config) {
  auto device = gpu::Device::systemDefault();
  if (!device) return std::nullopt;
  auto queue = (*device)->newCommandQueue();
  if (!queue) return std::nullopt;
  const uint64_t bytes = config.copyBytes;
  // Smaller buffers are refused because each timed copy hashes kCopyHashBytes of the shared
  // buffer.
  if (bytes < kCopyHashBytes) return std::nullopt;
  core::AlignedBuffer host = core::allocateAligned(kHostAlignment, static_cast<int64_t>(bytes));
  if (!host) return std::nullopt;
  // bytes / 8 words are filled; the default 134217728 bytes gives 16777216 words.
  transferWords(seed, reinterpret_cast<uint64_t*>(host.get()), bytes / sizeof(uint64_t));
  auto buffer = (*device)->newBuffer(bytes, gpu::StorageMode::shared);
  if (!buffer) return std::nullopt;
  void* shared = (*buffer)->contents();

  // The copy: the host's plain memory copy into memory the device reads.
  std::memcpy(shared, host.get(), bytes);
  Sha256Stream copyHasher;
  // Each timed call copies the whole buffer, appends its first 4096 bytes to the hash and reports
  // bytes as its amount, so the median is in bytes per second.
  const KernelStat transferStat = runThreePasses(
      config.window,
      [&] {
        std::memcpy(shared, host.get(), bytes);
        copyHasher.append(shared, kCopyHashBytes);
        return double(bytes);
      },
      config.clock);

  // The fill test is set up only after the copy timing, so a failing fill discards the copy figure
  // too.
  std::optional<Fill> fill = makeFill(**device, **queue, seed, config);
  if (!fill) return std::nullopt;
  if (!drawFrame(**queue, *fill, config.waitSeconds)) return std::nullopt;  // warm-up
  // The first failed frame ends the measurement.
  const double pixels = double(config.fillSize) * config.fillSize;
  const auto fillStat = runThreePassesUntilFailure(
      config.window,
      [&]() -> std::optional<double> {
        if (!drawFrame(**queue, *fill, config.waitSeconds)) return std::nullopt;
        return pixels;
      },
      config.clock);
  if (!fillStat) return std::nullopt;

  GPUTransferResults r;
  // For example, a median of 13.4e9 bytes per second gives 13.4 GB/s.
  r.bandwidthGBs = transferStat.median / 1e9;
  r.textureFillGPixs = fillStat->median / 1e9;
  // Fixed texts on every device: the figure is the host's copy into memory
  // the device reads, whatever kind of memory that is.
  r.label = "unified memory";
  r.unifiedMemory = true;
  r.transferStat = transferStat;
  r.fillStat = *fillStat;
  // Combines the run seed with the digest of every timed copy's hashed bytes.
  r.copyHash = foldedTestHash(seed, copyHasher);
  return r;
}

}  // namespace ostvale::extended
