#pragma once

// Run sections for the window's tests: those of the window image's sample
// run (a fast machine: twelve raster scene results, no ray-traced ones), and
// a small machine description.

#include "app/window_image.h"
#include "core/records.h"
#include "render/fps_records.h"

namespace ostvale::app::testing {

inline core::CPUResults sampleCpu() { return sampleImageResults().cpu; }
inline core::GPUResults sampleGpu() { return *sampleImageResults().gpu; }
inline core::MemoryResults sampleMemory() { return sampleImageResults().memory; }
inline core::DiskResults sampleDisk() { return *sampleImageResults().disk; }
// The four raster scenes at the three resolutions, in run order.
inline render::FPSResults sampleFps() { return *sampleImageResults().fps; }
// A finished run with the sections above.
inline core::BenchResults sampleResults() { return sampleImageResults(); }

inline render::FPSResult sceneResult(const char* name, int64_t width, int64_t height, double avg,
                                     double low1) {
  render::FPSResult result;
  result.name = name;
  result.avg = avg;
  result.low1 = low1;
  result.frames = 75;
  result.width = width;
  result.height = height;
  return result;
}

inline core::MachineInfo sampleMachine() {
  core::MachineInfo machine;
  machine.chip = "Test CPU";
  machine.macOS = "Debian GNU/Linux 12 (bookworm)";
  machine.totalCores = 8;
  machine.ramGB = 16;
  return machine;
}

}  // namespace ostvale::app::testing
