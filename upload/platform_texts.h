#pragma once

// The upload's texts that name the operating system or the GPU interface
// this program runs on, kept in one place.

namespace ostvale::upload {

// The document's `os`; `osVersion` carries the distribution and its version.
inline constexpr const char* kUploadOperatingSystem = "Linux";

// Hashed into the machine identifier when the system names nothing else.
inline constexpr const char* kUnknownMachineValue = "unknown-linux";

// The disclosure's "Scores" row, to which the test-set version is appended.
inline constexpr const char* kDisclosureScoresText =
    "the twelve burst scores, sustained CPU and FPS scores, the 60 second sustained GEMM and "
    "device-read load with burst, sustained and drop percent, seeded correctness gates for every "
    "compute test, kernel medians and spread, memory latency and cache tiers, the test set 4 "
    "cache-latency sweep (16 dependent-load points from 8 KiB to 256 MiB), the CPU "
    "integer/compression/AES/SHA pack, INT8 and FP16 inference proxies, FPS p99 frame time with "
    "clock and thermal samples, random and sustained disk results, host-to-GPU transfer and "
    "texture fill, plus up to 36 rendered FPS figures (four raster and two optional Vulkan "
    "ray-traced scenes at 1080p, 1440p and 4K, each with average and 1% low), the test set 6 LLM "
    "metrics (INT8/FP8 GEMM, KV-cache read, unified memory, repeatability, NPU and tokens per "
    "watt, each with a reason when unavailable), test set ";

}  // namespace ostvale::upload
