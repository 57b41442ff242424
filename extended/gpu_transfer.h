#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/phases.h"
#include "extended/expanded_records.h"
#include "extended/gpu_work.h"
#include "platform/clock.h"

namespace ostvale::extended {

// Build constant XORed into the run seed to seed the fill test's source
// texture; a build never changes it.
inline constexpr uint64_t kFillTextureSeedMask = 0x6f737466696c6c74;  // "ostfillt"

// The bytes of the GPU buffer fed to the copy hash after every copy.
inline constexpr size_t kCopyHashBytes = 4096;
// The fill test's source texture: 64 × 64 RGBA pixels.
inline constexpr uint32_t kFillSourceSize = 64;

struct GPUTransferConfig {
  uint64_t copyBytes = 134217728;  // host buffer and GPU buffer; a multiple of 4096
  uint32_t fillSize = 2048;        // side of the square render target
  double window = 1.7;             // seconds per timed pass
  double waitSeconds = kGpuWaitSeconds;
  std::function<double()> clock = platform::now;
};

// The host buffer's data: word k is the xorshift state after k + 1 steps
// from `seed`.
void transferWords(uint64_t seed, uint64_t* words, size_t count);

// The texture fill test's texels: the low byte of the state after each
// xorshift step from (seed XOR kFillTextureSeedMask).
std::vector<uint8_t> fillTextureBytes(uint64_t seed);

// How fast the host copies seeded data into a GPU buffer it shares with the
// device (GB/s over three passes, the first 4 KiB of the buffer hashed after
// every copy), and how fast the device fills a large render target with
// samples of a small texture stretched over it (pixels per second). Absent
// when the device, buffers, shaders, pipeline, textures or sampler cannot be
// set up, or a frame fails (no figure is given for work that did not run).
// Makes no progress reports and prints nothing.
std::optional<GPUTransferResults> runGPUExtended(uint64_t seed, const core::ProgressFn& progress,
                                                 const GPUTransferConfig& config = {});

}  // namespace ostvale::extended
