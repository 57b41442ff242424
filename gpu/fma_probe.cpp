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
#extension GL_EXT_buffer_reference : require
#ifdef COMPUTE_fmaProbe
layout(local_size_x = 1) in;
layout(buffer_reference, std430, buffer_reference_align = 4) buffer Floats { float v[]; };
layout(push_constant) uniform Arguments { Floats values; } args;
void main() { args.values.v[2] = fma(args.values.v[0], args.values.v[0], -args.values.v[1]); }
#endif
)";

bool probeSplitsFma(Device& device) {
  auto library = Library::compile(kProbe);
  if (!library) return false;
  auto pipeline = device.newComputePipeline(*(*library)->newFunction("fmaProbe"));
  auto values = device.newBuffer(16, StorageMode::shared);
  auto queue = device.newCommandQueue();
  if (!pipeline || !values || !queue) return false;
  float in[3] = {1.0f + 0x1p-12f, 1.0f + 0x1p-11f, -1.0f};
  std::memcpy((*values)->contents(), in, sizeof(in));
  auto commandBuffer = (*queue)->commandBuffer();
  if (!commandBuffer) return false;
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(*pipeline);
  encoder.setBuffer(*values, 0, 0);
  encoder.dispatchThreadgroups(1, 1);
  encoder.endEncoding();
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  if (commandBuffer->status() != CommandBuffer::Status::completed) return false;
  float result = 0;
  std::memcpy(&result, static_cast<const char*>((*values)->contents()) + 8, sizeof(result));
  return result != 0x1p-24f;
}

}  // namespace

bool Device::splitsMultiplyAdd() {
  std::call_once(fmaProbed_, [this] { splitsFma_ = probeSplitsFma(*this); });
  return splitsFma_;
}

}  // namespace ostvale::gpu
