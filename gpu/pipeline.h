#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/owned.h"
#include "gpu/shader_interface.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

// A grid or threadgroup size, as in dispatchThreads.
struct Size {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;
};

// The descriptor layout and push constants of a pipeline, made from what its
// functions read (ShaderInterface), with window counts resolved for the device.
struct PipelineLayout {
  OwnedSetLayout setLayout;
  OwnedPipelineLayout layout;
  std::vector<ShaderBinding> bindings;
  std::vector<PushMember> pushMembers;
  VkShaderStageFlags stages = 0;
};

// A compute function ready to dispatch. Its threadgroup size is chosen per
// dispatch (the shader takes it from specialisation constants; see
// shaders/grid.glsl) unless the shader fixes it. The pipeline is built when
// it is made, so a function the device cannot run fails there with the
// reason; other threadgroup sizes are built on first use.
class ComputePipeline {
 public:
  const std::string& name() const { return name_; }
  // Internals for the encoder.
  const PipelineLayout& layout() const { return layout_; }
  // The pipeline for threadgroups of `size`, with or without the grid's
  // bounds check.
  Result<VkPipeline> variant(Size size, bool wholeThreadgroups);

 private:
  friend class Device;
  ComputePipeline() = default;
  Result<VkPipeline> build(Size size, bool wholeThreadgroups);

  std::shared_ptr<Device> device_;
  std::string name_;
  PipelineLayout layout_;
  OwnedShaderModule module_;
  std::optional<Size> fixed_;  // the threadgroup size written in the shader, if any
  std::mutex mutex_;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, bool>, OwnedPipeline> variants_;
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
// shaders as storage buffers (BUFFER), so there is no vertex layout. Culling
// is off; the depth test is set per encoder (DepthStencilState).
struct RenderPipelineDescriptor {
  Function vertexFunction;
  Function fragmentFunction;
  PixelFormat colorFormat = PixelFormat::bgra8Unorm;
  std::optional<BlendState> blending;      // none: blending off
  std::optional<PixelFormat> depthFormat;  // none: no depth attachment
};

class RenderPipeline {
 public:
  PixelFormat colorFormat() const { return colorFormat_; }
  std::optional<PixelFormat> depthFormat() const { return depthFormat_; }

  // Internals for the encoder.
  VkPipeline vk() const { return pipeline_.get(); }
  const PipelineLayout& layout() const { return layout_; }

 private:
  friend class Device;
  RenderPipeline() = default;

  std::shared_ptr<Device> device_;
  PixelFormat colorFormat_ = PixelFormat::bgra8Unorm;
  std::optional<PixelFormat> depthFormat_;
  PipelineLayout layout_;
  OwnedShaderModule vertex_;
  OwnedShaderModule fragment_;
  OwnedPipeline pipeline_;
};

}  // namespace ostvale::gpu
