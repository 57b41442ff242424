#pragma once

// The extended suite's texts that name the GPU interface this program runs
// on, kept in one place.

namespace ostvale::extended {

// Sustained GPU load.
inline constexpr const char* kSustainedNoDeviceReason =
    "no Vulkan device is available for the sustained load";
// Written to standard error, followed by the compiler's message, when the
// loads' shader library does not compile.
inline constexpr const char* kSustainedShaderBuildMessage =
    "sustained: Vulkan shader build failed: ";

// Seeded correctness checks.
inline constexpr const char* kCorrectnessShaderBuildMessage =
    "correctness: Vulkan shader build failed: ";
inline constexpr const char* kCorrectnessNoDeviceMethod = "no Vulkan device";
inline constexpr const char* kCorrectnessNoDeviceNote =
    "no Vulkan device or command queue was available";
inline constexpr const char* kCorrectnessNoInferenceMethod = "no Vulkan inference pipelines";

}  // namespace ostvale::extended
