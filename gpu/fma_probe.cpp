/*
 * Detects whether the device's fma rounds the product before adding, by compiling a one-thread
 * compute kernel, running it on a fresh queue and reading its result back through a shared buffer.
 * probeSplitsFma builds each object it needs in turn and returns the first failure as an error.
 * Device::splitsMultiplyAdd runs the probe at most until it succeeds and keeps the answer in
 * splitsFma_ under probeMutex_.
 */
#include <cstring>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"

namespace ostvale::gpu {
namespace {

// x·x − y with x = 1 + 2^-12 and y = 1 + 2^-11 is 2^-24 exactly; rounding
// the product to float first loses that bit and gives 0. The operands come
// from a buffer so the compiler cannot fold the expression.
constexpr const char* kProbe = R"(#version 460
#include "arguments.glsl"
#ifdef COMPUTE_fmaProbe
layout(local_size_x = 1) in;
BUFFER(0, , float, values)
void main() { values[2] = fma(values[0], values[0], -values[1]); }
#endif
)";

Result<bool> probeSplitsFma(Device& device) {
  auto library = device.newLibrary(kProbe);
  if (!library) return Error{library.error()};
  auto pipeline = device.newComputePipeline(*(*library)->newFunction("fmaProbe"));
  if (!pipeline) return Error{pipeline.error()};
  auto values = device.newBuffer(16, StorageMode::shared);
  if (!values) return Error{values.error()};
  auto queue = device.newCommandQueue();
  if (!queue) return Error{queue.error()};
  // values[0] and values[1] are the x and y above; values[2] is the slot the kernel overwrites.
  float in[3] = {1.0f + 0x1p-12f, 1.0f + 0x1p-11f, -1.0f};
  std::memcpy((*values)->contents(), in, sizeof(in));
  auto commandBuffer = (*queue)->commandBuffer();
  if (!commandBuffer) return Error{commandBuffer.error()};
  auto& cb = **commandBuffer;
  auto encoder = cb.computeCommandEncoder();
  encoder.setComputePipelineState(*pipeline);
  encoder.setBuffer(*values, 0, 0);
  encoder.dispatchThreadgroups(1, 1);
  encoder.endEncoding();
  cb.commit();
  if (auto waited = cb.waitUntilCompleted(); !waited) return Error{waited.error()};
  // A command buffer can finish without completing; its error is returned instead of reading the
  // result slot.
  if (cb.status() != CommandBuffer::Status::completed) return Error{cb.error()};
  float result = 0;
  // Byte offset 8 is values[2]: two 4-byte floats in.
  std::memcpy(&result, static_cast<const char*>((*values)->contents()) + 8, sizeof(result));
  return result != 0x1p-24f;
}

}  // namespace

Result<bool> Device::splitsMultiplyAdd() {
  std::lock_guard lock(probeMutex_);
  if (!splitsFma_) {
    if (onCompletionThread())
      return Error{"the fma probe cannot run from a completion handler, which would wait for it"};
    auto probed = probeSplitsFma(*this);
    // A failure is not stored in splitsFma_, so a later call probes again; only a successful
    // answer is cached.
    if (!probed) return probed;
    splitsFma_ = *probed;
  }
  return *splitsFma_;
}

}  // namespace ostvale::gpu
