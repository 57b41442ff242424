#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/owned.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

// A compute function ready to dispatch. Kernels declare
// `layout(local_size_x_id = 0) in;`: the threadgroup width is chosen per
// dispatch, as on the other side of the API, and each width seen gets its
// own Vulkan pipeline.
class ComputePipeline {
 public:
  const std::string& name() const { return name_; }
  // The pipeline for threadgroups of `width` threads, made on first use.
  Result<VkPipeline> forWidth(uint32_t width);

 private:
  friend class Device;
  ComputePipeline() = default;

  std::shared_ptr<Device> device_;
  std::string name_;
  OwnedShaderModule module_;
  std::mutex mutex_;
  std::map<uint32_t, OwnedPipeline> pipelines_;
};

enum class BlendOperation { add };
enum class BlendFactor { zero, one, sourceAlpha, oneMinusSourceAlpha };

struct BlendState {
  BlendOperation rgbOperation = BlendOperation::add;
  BlendFactor sourceRGB = BlendFactor::one;
  BlendFactor destinationRGB = BlendFactor::zero;
  BlendOperation alphaOperation = BlendOperation::add;
  BlendFactor sourceAlpha = BlendFactor::one;
  BlendFactor destinationAlpha = BlendFactor::zero;
};

// Triangles from a vertex and a fragment function. Vertex data is read by the
// shaders through buffer addresses, so there is no vertex layout. Culling is
// off; the depth test is set per encoder (DepthStencilState).
struct RenderPipelineDescriptor {
  Function vertexFunction;
  Function fragmentFunction;
  PixelFormat colorFormat = PixelFormat::bgra8Unorm;
  std::optional<BlendState> blending;      // none: blending off
  std::optional<PixelFormat> depthFormat;  // none: no depth attachment
};

class RenderPipeline {
 public:
  VkPipeline vk() const { return pipeline_.get(); }
  PixelFormat colorFormat() const { return colorFormat_; }
  std::optional<PixelFormat> depthFormat() const { return depthFormat_; }

 private:
  friend class Device;
  RenderPipeline() = default;

  std::shared_ptr<Device> device_;
  PixelFormat colorFormat_ = PixelFormat::bgra8Unorm;
  std::optional<PixelFormat> depthFormat_;
  OwnedShaderModule vertex_;
  OwnedShaderModule fragment_;
  OwnedPipeline pipeline_;
};

}  // namespace ostvale::gpu
