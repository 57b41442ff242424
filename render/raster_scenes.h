#pragma once

// The GPU side of the four rasterised scenes: pipelines, depth state and
// geometry buffers made once per run, and the encoding of one frame.

#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/encoder.h"
#include "gpu/pipeline.h"
#include "gpu/texture.h"
#include "render/fps_config.h"
#include "render/scene_geometry.h"

namespace ostvale::render {

enum class SceneCamera { main, lighting };

// One scene's draw parameters.
struct RasterScene {
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::Buffer> vertexBuffer;    // index 0 when present
  std::shared_ptr<gpu::Buffer> instanceBuffer;  // index 1 after a vertex buffer, else 0
  int64_t instances = 0;
  uint32_t verticesPerInstance = 0;
  bool useDepth = false;
  int64_t drawCalls = 1;
  uint32_t uniformIndex = 2;
  SceneCamera camera = SceneCamera::main;
};

// Pipelines, depth state and buffers of the four scenes.
class RasterSceneContent {
 public:
  // Nothing when the scene shaders do not compile, a function, pipeline or
  // buffer cannot be made.
  static std::optional<RasterSceneContent> make(gpu::Device& device,
                                                const RasterSceneSizes& sizes = {});

  // Scenes 0 to 3 in the run's order: Instancing, Overdraw, Lighting, Particles.
  const RasterScene& scene(int index) const { return scenes_[index]; }
  const gpu::DepthStencilState& depthState() const { return depthState_; }

 private:
  RasterScene scenes_[4];
  gpu::DepthStencilState depthState_{gpu::CompareFunction::less, true};
};

// Encodes frame `frame` of `scene` into the command buffer: one render pass
// clearing the colour target (and the depth target when the scene uses
// depth), then the scene's draw calls. The command buffer records any
// failure; the caller commits it.
void encodeRasterFrame(gpu::CommandBuffer& commandBuffer, const RasterScene& scene,
                       const gpu::DepthStencilState& depthState,
                       const std::shared_ptr<gpu::Texture>& color,
                       const std::shared_ptr<gpu::Texture>& depth, const Float4x4& viewProjection,
                       int64_t frame);

// Instances of each draw call: ceiling(instances / calls), at least 1.
int64_t instancesPerDrawCall(int64_t instances, int64_t drawCalls);

}  // namespace ostvale::render
