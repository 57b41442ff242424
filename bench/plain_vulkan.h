#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostvale::bench {

// What the device does when driven by plain Vulkan, written for the bench
// outside the GPU layer: the references for the base test's copy and FMA
// figures and for the cost of a frame.
struct PlainVulkanFigures {
  // GB/s (read plus write) of a float4 copy through descriptor-bound storage
  // buffers, four elements per thread.
  std::optional<double> copyGBps;
  // GFLOP/s of eight accumulators per thread, each adding products of its
  // own operands, with a constant loop count: the device's scalar FMA peak.
  std::optional<double> fmaPeakGflops;
  // GFLOP/s of the base test's four-chain fmaLoop, loop count and grid as
  // given, with nothing of the GPU layer around it.
  std::optional<double> fmaSameGflops;
  std::string error;  // why a figure is missing
};

// The base test's sizes the references copy with and run fmaLoop at.
struct PlainVulkanSizes {
  uint64_t copyBytes = 0;
  uint32_t fmaThreads = 0;
  uint32_t fmaThreadgroup = 0;
  uint32_t iterations = 0;
};

// Runs the references on the device named `deviceName` (the first device
// when none has that name), each repeated for about `seconds` and rated by
// the device's own timestamps.
PlainVulkanFigures runPlainVulkan(const std::string& deviceName, const PlainVulkanSizes& sizes,
                                  double seconds);

// A frame that only clears a width x height BGRA8 render target, in plain
// Vulkan on the device named `deviceName` (the first device when none has that
// name): recorded anew, submitted and waited for by a fence each time.
class PlainClearFrames {
 public:
  // Nothing, with `error` set, when the device or the target cannot be made.
  static std::unique_ptr<PlainClearFrames> make(const std::string& deviceName, uint32_t width,
                                                uint32_t height, std::string& error);
  ~PlainClearFrames();

  // One frame's seconds on the CPU clock; nothing, with `error` set, when it failed.
  std::optional<double> frame(std::string& error);

 private:
  struct State;
  PlainClearFrames() = default;
  std::unique_ptr<State> state_;
};

}  // namespace ostvale::bench
