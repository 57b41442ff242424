#pragma once

// The ray-traced scenes: their static geometry (a ground quad and a block of
// cubes), the acceleration structure over it and the two compute pipelines,
// made once per run, and the encoding of one frame.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/pipeline.h"
#include "gpu/texture.h"
#include "render/fps_config.h"
#include "render/vector_math.h"

namespace ostvale::render {

struct RTSceneGeometry {
  std::vector<Float3> vertices;   // three of its own per triangle
  std::vector<uint32_t> indices;  // three per triangle; triangle k is primitive k
};

// The ground (primitives 0 and 1), then twelve triangles per cube, the cubes
// in x, then y, then z order: 2 + 12 x side^3 triangles.
RTSceneGeometry rtSceneGeometry(int cubesPerSide = kRTCubesPerSide);

// 96 bytes, as the kernels read them.
struct RTRenderUniforms {
  std::array<float, 4> cameraPosition;
  std::array<float, 4> cameraRight;
  std::array<float, 4> cameraUp;
  std::array<float, 4> cameraForward;
  std::array<float, 4> lightPosition;
  std::array<float, 4> params;  // x: shader time
};
static_assert(sizeof(RTRenderUniforms) == 96);

// The fixed camera and light, with the shader time of frame `frame`.
RTRenderUniforms rtRenderUniforms(int64_t frame);

struct RTRayTracingResources {
  std::shared_ptr<gpu::Buffer> accelerationStructure;  // render/bvh.h's packed form
  std::shared_ptr<gpu::Buffer> vertexBuffer;           // 16 bytes per vertex
  std::shared_ptr<gpu::Buffer> indexBuffer;            // 32-bit indices
  std::shared_ptr<gpu::ComputePipeline> reflectionPipeline;
  std::shared_ptr<gpu::ComputePipeline> shadowPipeline;
  int64_t triangleCount = 0;
};

// Compiles the kernels, builds the geometry and its hierarchy and uploads
// them on `queue`, waiting for the upload. Nothing, with `reason` replaced by
// the text of the step that failed (render/fps_texts.h), when a step fails.
std::optional<RTRayTracingResources> makeRTRayTracingResources(gpu::Device& device,
                                                               gpu::CommandQueue& queue,
                                                               std::string& reason,
                                                               int cubesPerSide = kRTCubesPerSide);

// Encodes frame `frame`: one dispatch over every pixel of `color` in
// threadgroups of 8 x 8. The command buffer records any failure.
void encodeRayTracedFrame(gpu::CommandBuffer& commandBuffer,
                          const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                          const RTRayTracingResources& resources,
                          const std::shared_ptr<gpu::Texture>& color, int64_t frame);

}  // namespace ostvale::render
