#pragma once

// The LLM suite's texts that state a fact about the GPU interface, the
// operating system or the way a figure is measured here. Everything else the
// suite writes lives next to the code that writes it.

namespace ostvale::llm {

// Both reasons of a run that found no GPU device.
inline constexpr const char* kNoDeviceReason = "no Vulkan device was available";
// Both reasons of a run whose device gave no command queue.
inline constexpr const char* kNoQueueReason = "no Vulkan command queue";
// Followed by the compiler's message when the kernels do not compile.
inline constexpr const char* kShaderBuildFailedPrefix = "Vulkan shader build failed: ";

// The prefill reason when the GEMM kernel cannot run on the device: it needs
// 64-bit integers for its 32-byte loads.
inline constexpr const char* kGemmPipelineReason =
    "the FP16 GEMM compute pipeline could not be built (64-bit integer shader support?)";
// How the prefill shapes are measured, before the sample counts.
inline constexpr const char* kGemmMethodPrefix =
    "FP16 GEMM (64x64 tiles, K split in four, 16x8 register blocks per thread), f32 accumulate";

// How the INT8 rate is measured, before its size and counts.
inline constexpr const char* kInt8MethodPrefix =
    "INT8 dot-product GEMM on the ALU (Vulkan 1.3 exposes no int8 matrix unit in its core API), "
    "int32 accumulate";

inline constexpr const char* kFp8UnavailableReason =
    "Vulkan 1.3 on Linux exposes no FP8 scalar type or FP8 matrix instruction in its core API, "
    "so there is no FP8 GEMM to measure";

inline constexpr const char* kUnifiedMemoryMethod =
    "device read bandwidth on unified memory: the CPU and GPU share the same DRAM, so this is the "
    "memory bandwidth a local model actually streams";
inline constexpr const char* kSeparateMemoryMethod =
    "no unified memory on this device; host and device memory are separate, so the decode "
    "bandwidth is device-local only";

inline constexpr const char* kNpuUnavailableReason =
    "an NPU on Linux is only addressable through its vendor's runtime and a model compiled for "
    "it, and this tool ships no model; no NPU number is claimed";
inline constexpr const char* kTokensPerWattUnavailableReason =
    "Linux exposes no vendor-neutral user-space board power counter; the RAPL energy counters "
    "cover the CPU package only and need root, and this tool does not run privileged, so tokens "
    "per watt is not claimed on Linux";

}  // namespace ostvale::llm
