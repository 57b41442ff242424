#pragma once

// Every text the frame-rate phase reports: the graphics interface named in
// its results, why a scene did not complete, and why the ray-traced scenes
// could not be prepared. The ray-traced scenes trace our own bounding-volume
// hierarchy in Vulkan compute kernels, so the texts name Vulkan.

#include <array>
#include <cstdint>
#include <string>

namespace ostvale::render {

// The `api` of every scene result.
inline constexpr const char* kFPSApi = "Vulkan";

// The start of each scene's failure reason, in scene order; the reason is
// this, the resolution label and ".".
inline constexpr std::array<const char*, 6> kSceneFailurePrefixes = {
    "The instanced geometry scene did not complete at ",
    "The blended overdraw scene did not complete at ",
    "The dynamic lighting scene did not complete at ",
    "The alpha-particle scene did not complete at ",
    "The Vulkan ray-traced reflection scene did not complete at ",
    "The Vulkan ray-traced shadow scene did not complete at ",
};

inline std::string sceneFailureReason(int scene, const std::string& resolutionLabel) {
  return kSceneFailurePrefixes[static_cast<size_t>(scene)] + resolutionLabel + ".";
}

inline std::string renderTargetReason(int64_t width, int64_t height) {
  return "The " + std::to_string(width) + "x" + std::to_string(height) +
         " render target could not be allocated on this GPU.";
}

// Why the ray-traced scenes were skipped when their preparation gave no reason.
inline constexpr const char* kRayTracingUnavailable =
    "Vulkan ray tracing is unavailable on this GPU.";

// Why the ray-traced scenes' resources could not be made, in the order the
// steps run.
inline constexpr const char* kRTShaderCompileFailed =
    "Vulkan ray-tracing shader compilation failed.";
inline constexpr const char* kRTEntryPointsMissing =
    "Vulkan ray-tracing shader entry points were not found.";
inline constexpr const char* kRTPipelineFailed =
    "Vulkan ray-tracing compute pipeline creation failed.";
inline constexpr const char* kRTNoGeometry = "The Vulkan ray-tracing scene produced no geometry.";
inline constexpr const char* kRTGeometryBuffersFailed =
    "Vulkan ray-tracing geometry buffers could not be allocated.";
inline constexpr const char* kRTAccelerationAllocationFailed =
    "Vulkan ray-tracing acceleration-structure allocation failed.";
inline constexpr const char* kRTAccelerationEncoderUnavailable =
    "Vulkan ray-tracing acceleration-structure encoder was unavailable.";
inline constexpr const char* kRTAccelerationBuildFailed =
    "Vulkan ray-tracing acceleration-structure build failed on this GPU.";

}  // namespace ostvale::render
