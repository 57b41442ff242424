/*
 * Builds the traced scene, a ground of two triangles under a cubic grid of small cubes, along with
 * the device resources its two kernels need, and encodes one traced frame.
 * makeRTRayTracingResources compiles the embedded compute shader, makes the reflection and shadow
 * pipelines and uploads vertices and indices. It then builds a hierarchy on the CPU and copies it
 * into private memory with a waited blit. encodeRayTracedFrame binds these resources with the
 * frame's uniforms and the colour texture.
 */
#include "render/rt_scene.h"

#include <cstring>

#include "gpu/dispatch.h"
#include "gpu/encoder.h"
#include "gpu/library.h"
#include "render/bvh.h"
#include "render/fps_texts.h"
#include "shaders/embedded.h"

namespace ostvale::render {
namespace {

// Each triangle gets three vertices of its own, none shared, and the next three indices.
void addTriangle(RTSceneGeometry& geometry, Float3 a, Float3 b, Float3 c) {
  auto base = static_cast<uint32_t>(geometry.vertices.size());
  geometry.vertices.insert(geometry.vertices.end(), {a, b, c});
  geometry.indices.insert(geometry.indices.end(), {base, base + 1, base + 2});
}

std::shared_ptr<gpu::Buffer> sharedBuffer(gpu::Device& device, const void* bytes, size_t length) {
  auto made = device.newBuffer(bytes, length, gpu::StorageMode::shared);
  return made ? *made : nullptr;
}

}  // namespace

RTSceneGeometry rtSceneGeometry(int cubesPerSide) {
  RTSceneGeometry geometry;
  // There are two ground triangles plus twelve per cube: 10 cubes per side give 2 + 12 × 1000 =
  // 12,002 triangles, reserved exactly.
  const size_t triangles = 2 + 12 * size_t(cubesPerSide) * cubesPerSide * cubesPerSide;
  geometry.vertices.reserve(3 * triangles);
  geometry.indices.reserve(3 * triangles);
  // The ground is a square from −40 to 40 in x and z, lying 0.02 below the lowest cubes.
  addTriangle(geometry, {-40, -0.02f, -40}, {40, -0.02f, -40}, {40, -0.02f, 40});
  addTriangle(geometry, {-40, -0.02f, -40}, {40, -0.02f, 40}, {-40, -0.02f, 40});
  // Twelve triangles per cube; P(a, b, c) is the corner (x_a, y_b, z_c).
  static constexpr int kCorners[12][3][3] = {
      {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}},
      {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}},
      {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}}, {{1, 0, 1}, {1, 1, 0}, {1, 1, 1}},
      {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 1, 1}, {1, 1, 0}, {0, 1, 0}},
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 0, 0}, {1, 0, 1}, {0, 0, 1}},
  };
  for (int i = 0; i < cubesPerSide; ++i)
    for (int j = 0; j < cubesPerSide; ++j)
      for (int k = 0; k < cubesPerSide; ++k) {
        // The cubes are 0.36 wide on a 0.52 pitch: i = 0 spans x from −6.16 to −5.80, and layer j
        // = 0 sits on y = 0.
        float x[2] = {-5.98f + 0.52f * i - 0.18f, -5.98f + 0.52f * i + 0.18f};
        float y[2] = {0.52f * j, 0.52f * j + 0.36f};
        float z[2] = {-4.98f + 0.52f * k - 0.18f, -4.98f + 0.52f * k + 0.18f};
        // P turns a row of kCorners into a corner by picking the low or high coordinate on each
        // axis.
        auto P = [&](const int* c) { return Float3{x[c[0]], y[c[1]], z[c[2]]}; };
        for (const auto& t : kCorners) addTriangle(geometry, P(t[0]), P(t[1]), P(t[2]));
      }
  return geometry;
}

RTRenderUniforms rtRenderUniforms(int64_t frame) {
  // The camera looks along (0, −2.2, −14). Right is that direction crossed with world up, and up
  // is right × forward, which gives an orthonormal basis.
  Float3 forward = normalize({0, -2.2f, -14});
  Float3 right = normalize(cross(forward, {0, 1, 0}));
  Float3 up = cross(right, forward);
  RTRenderUniforms u{};
  u.cameraPosition = {0, 6.2f, 14, 1};
  u.cameraRight = {right.x, right.y, right.z, 0};
  u.cameraUp = {up.x, up.y, up.z, 0};
  u.cameraForward = {forward.x, forward.y, forward.z, 0};
  u.lightPosition = {4.5f, 10, 7, 1};
  // Directions carry w = 0 and points w = 1; params.x is the animation time, frame × 0.016.
  u.params = {static_cast<float>(frame) * 0.016f, 0, 0, 0};
  return u;
}

std::optional<RTRayTracingResources> makeRTRayTracingResources(gpu::Device& device,
                                                               gpu::CommandQueue& queue,
                                                               std::string& reason,
                                                               int cubesPerSide) {
  // Each failure records its step's text in reason and returns nothing, so the first failing step
  // names the cause.
  auto fail = [&](const char* why) {
    reason = why;
    return std::nullopt;
  };
  // Any Vulkan device runs compute kernels, so the traced scenes need no
  // device feature beyond the ones the device was opened with.
  auto text = shaders::find("rt_scenes.comp");
  if (!text) return fail(kRTShaderCompileFailed);
  auto library = device.newLibrary(*text);
  if (!library) return fail(kRTShaderCompileFailed);
  auto reflectionFunction = (*library)->newFunction("rtReflectionScene");
  auto shadowFunction = (*library)->newFunction("rtShadowScene");
  if (!reflectionFunction || !shadowFunction) return fail(kRTEntryPointsMissing);
  auto reflection = device.newComputePipeline(*reflectionFunction);
  if (!reflection) return fail(kRTPipelineFailed);
  auto shadow = device.newComputePipeline(*shadowFunction);
  if (!shadow) return fail(kRTPipelineFailed);

  RTSceneGeometry geometry = rtSceneGeometry(cubesPerSide);
  if (geometry.vertices.empty() || geometry.indices.empty()) return fail(kRTNoGeometry);
  // Vertices are padded to four floats, 16 bytes each; indices are 4 bytes each.
  std::vector<std::array<float, 4>> padded;
  padded.reserve(geometry.vertices.size());
  for (Float3 v : geometry.vertices) padded.push_back({v.x, v.y, v.z, 0});
  auto vertexBuffer = sharedBuffer(device, padded.data(), padded.size() * 16);
  auto indexBuffer = sharedBuffer(device, geometry.indices.data(), geometry.indices.size() * 4);
  if (!vertexBuffer || !indexBuffer) return fail(kRTGeometryBuffersFailed);

  // The hierarchy is built here on the CPU, then copied into device memory
  // by the queue, as a driver-built structure would be.
  BVH bvh = buildBVH(geometry.vertices, geometry.indices);
  const size_t bytes = bvh.elements.size() * sizeof(bvh.elements[0]);
  // A hierarchy with no elements counts as a failed allocation.
  if (bytes == 0) return fail(kRTAccelerationAllocationFailed);
  auto staging = sharedBuffer(device, bvh.elements.data(), bytes);
  // The structure itself is in private storage and is filled by a blit from the shared staging
  // copy.
  auto structure = device.newBuffer(bytes, gpu::StorageMode::privateStorage);
  if (!staging || !structure) return fail(kRTAccelerationAllocationFailed);
  auto commandBuffer = queue.commandBuffer();
  if (!commandBuffer) return fail(kRTAccelerationEncoderUnavailable);
  auto blit = (*commandBuffer)->blitCommandEncoder();
  if (!blit) return fail(kRTAccelerationEncoderUnavailable);
  blit.copyFromBuffer(staging, 0, *structure, 0, bytes);
  blit.endEncoding();
  // Waiting here keeps staging alive until the copy has completed, since staging is dropped when
  // the function returns.
  if (!gpu::commitAndWait(**commandBuffer)) return fail(kRTAccelerationBuildFailed);

  return RTRayTracingResources{*structure,  vertexBuffer,
                               indexBuffer, *reflection,
                               *shadow,     static_cast<int64_t>(geometry.indices.size() / 3)};
}

void encodeRayTracedFrame(gpu::CommandBuffer& commandBuffer,
                          const std::shared_ptr<gpu::ComputePipeline>& pipeline,
                          const RTRayTracingResources& resources,
                          const std::shared_ptr<gpu::Texture>& color, int64_t frame) {
  auto encoder = commandBuffer.computeCommandEncoder();
  if (!encoder) return;
  RTRenderUniforms uniforms = rtRenderUniforms(frame);
  encoder.setComputePipelineState(pipeline);
  // The bindings are: colour texture 0, uniforms 0, hierarchy 1, vertices 2 and indices 3.
  encoder.setTexture(color, 0);
  encoder.setBytes(&uniforms, sizeof(uniforms), 0);
  encoder.setBuffer(resources.accelerationStructure, 0, 1);
  encoder.setBuffer(resources.vertexBuffer, 0, 2);
  encoder.setBuffer(resources.indexBuffer, 0, 3);
  // One thread runs per pixel in 8 × 8 groups: a 1920 × 1080 target gives 240 × 135 groups.
  encoder.dispatchThreads(gpu::Size{color->width(), color->height(), 1}, gpu::Size{8, 8, 1});
  encoder.endEncoding();
}

}  // namespace ostvale::render
