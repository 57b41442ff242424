/*
 * Builds the pipelines and buffers of the four rasterised scenes once, and encodes one frame of a
 * scene into a caller's command buffer. make compiles the embedded scene shaders, makes four
 * render pipelines and the cube-vertex, instance and sprite buffers, and fills scenes_ with each
 * scene's bindings, counts and camera. Any failed step returns nothing. encodeRasterFrame splits a
 * scene's instances over its draw calls.
 */
#include "render/raster_scenes.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "gpu/dispatch.h"
#include "gpu/library.h"
#include "shaders/embedded.h"

namespace ostvale::render {
namespace {

constexpr std::array<float, 4> kClearColor = {0.02f, 0.03f, 0.05f, 1.0f};

// The colour format matches the bgra8Unorm target GpuSceneRenderer allocates. Depth pipelines also
// expect its depth32Float target.
std::shared_ptr<gpu::RenderPipeline> pipeline(gpu::Device& device, const gpu::Library& library,
                                              const char* vertex, const char* fragment,
                                              std::optional<gpu::BlendState> blending, bool depth) {
  return gpu::renderPipeline(device, library, vertex, fragment, gpu::PixelFormat::bgra8Unorm,
                             blending,
                             depth ? std::optional(gpu::PixelFormat::depth32Float) : std::nullopt);
}

template <class T>
std::shared_ptr<gpu::Buffer> buffer(gpu::Device& device, const std::vector<T>& items) {
  // An empty list gives no buffer, and make counts that as a failure, so a scene size that yields
  // no items stops the whole content.
  if (items.empty()) return nullptr;
  auto made = device.newBuffer(items.data(), items.size() * sizeof(T), gpu::StorageMode::shared);
  return made ? *made : nullptr;
}

}  // namespace

int64_t instancesPerDrawCall(int64_t instances, int64_t drawCalls) {
  // 10 instances over 3 calls give (10 + 2) / 3 = 4 each, drawn as 4, 4 and 2. A call count below
  // 1 counts as 1, and 0 instances still give 1.
  int64_t calls = std::max<int64_t>(drawCalls, 1);
  return std::max<int64_t>((instances + calls - 1) / calls, 1);
}

std::optional<RasterSceneContent> RasterSceneContent::make(gpu::Device& device,
                                                           const RasterSceneSizes& sizes) {
  auto text = shaders::find("fps_scenes.glsl");
  if (!text) return std::nullopt;
  auto library = device.newLibrary(*text);
  if (!library) return std::nullopt;

  using gpu::BlendFactor;
  using gpu::BlendOperation;
  // Overdraw blends over the target by source alpha, while particles add their colour, scaled by
  // source alpha, onto it.
  const gpu::BlendState over{
      BlendOperation::add, BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha,
      BlendOperation::add, BlendFactor::one,         BlendFactor::oneMinusSourceAlpha};
  const gpu::BlendState additive{BlendOperation::add, BlendFactor::sourceAlpha, BlendFactor::one,
                                 BlendOperation::add, BlendFactor::one,         BlendFactor::one};
  auto cube = pipeline(device, **library, "fpsCubeVertex", "fpsCubeFragment", std::nullopt, true);
  auto lit = pipeline(device, **library, "fpsCubeVertex", "fpsLitFragment", std::nullopt, true);
  auto overdraw =
      pipeline(device, **library, "fpsOverdrawVertex", "fpsOverdrawFragment", over, false);
  auto particles =
      pipeline(device, **library, "fpsParticleVertex", "fpsParticleFragment", additive, false);
  if (!cube || !lit || !overdraw || !particles) return std::nullopt;

  auto cubeVertices = buffer(device, fpsCubeVertices());
  if (!cubeVertices) return std::nullopt;
  // Each array lives only until its buffer holds it.
  std::shared_ptr<gpu::Buffer> instancing, lighting, sprites;
  // Instance counts come from the returned arrays rather than the requested sizes, so each scene
  // draws exactly what its buffer holds.
  int64_t instancingCount = 0, lightingCount = 0;
  {
    auto instances = fpsCubeInstances(sizes.instancingCount, 9.0f, 0.24f, 0.105f);
    instancingCount = static_cast<int64_t>(instances.size());
    instancing = buffer(device, instances);
  }
  {
    auto instances = fpsCubeInstances(sizes.lightingCount, 8.0f, 0.26f, 0.16f);
    lightingCount = static_cast<int64_t>(instances.size());
    lighting = buffer(device, instances);
  }
  sprites = buffer(device, fpsParticles(sizes.particleCount));
  if (!instancing || !lighting || !sprites) return std::nullopt;

  RasterSceneContent content;
  // The fields, in order, are: pipeline, vertex buffer, instance buffer, instances, vertices per
  // instance, depth, draw calls, uniform index and camera. Instancing draws 36-vertex cubes in 96
  // calls.
  content.scenes_[0] = {cube, cubeVertices, instancing, instancingCount,  36,
                        true, 96,           2,          SceneCamera::main};
  // Overdraw binds no buffers and draws sizes.overdrawLayers instances of 6 vertices in 46 calls,
  // with its uniforms at index 1.
  content.scenes_[1] = {overdraw, nullptr, nullptr, sizes.overdrawLayers, 6,
                        false,    46,      1,       SceneCamera::main};
  content.scenes_[2] = {lit,  cubeVertices, lighting, lightingCount,        36,
                        true, 64,           2,        SceneCamera::lighting};
  content.scenes_[3] = {particles, sprites, nullptr, sizes.particleCount, 6,
                        false,     64,      2,       SceneCamera::main};
  return content;
}

void encodeRasterFrame(gpu::CommandBuffer& commandBuffer, const RasterScene& scene,
                       const gpu::DepthStencilState& depthState,
                       const std::shared_ptr<gpu::Texture>& color,
                       const std::shared_ptr<gpu::Texture>& depth, const Float4x4& viewProjection,
                       int64_t frame) {
  gpu::RenderPassDescriptor pass;
  pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, kClearColor};
  // Only depth scenes attach the depth target. It is cleared to 1 and not stored, because each
  // frame starts afresh.
  if (scene.useDepth)
    pass.depth =
        gpu::DepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::dontCare, 1.0f};
  auto encoder = commandBuffer.renderCommandEncoder(pass);
  if (!encoder) return;
  encoder.setRenderPipelineState(scene.pipeline);
  if (scene.useDepth) encoder.setDepthStencilState(depthState);
  if (scene.vertexBuffer) encoder.setVertexBuffer(scene.vertexBuffer, 0, 0);
  if (scene.instanceBuffer)
    encoder.setVertexBuffer(scene.instanceBuffer, 0, scene.vertexBuffer ? 1 : 0);
  FPSUniforms uniforms;
  uniforms.viewProjection = viewProjection;
  // Animation time advances by 0.016 per frame: frame 60 gives 0.96.
  uniforms.time = static_cast<float>(frame) * 0.016f;
  encoder.setVertexBytes(&uniforms, sizeof(uniforms), scene.uniformIndex);
  encoder.setFragmentBytes(&uniforms, sizeof(uniforms), scene.uniformIndex);
  const int64_t per = instancesPerDrawCall(scene.instances, scene.drawCalls);
  // Each call passes base as its first instance, so instance IDs continue across calls.
  for (int64_t base = 0; base < scene.instances; base += per) {
    encoder.drawPrimitives(0, scene.verticesPerInstance,
                           static_cast<uint32_t>(std::min(per, scene.instances - base)),
                           static_cast<uint32_t>(base));
  }
  encoder.endEncoding();
}

}  // namespace ostvale::render
