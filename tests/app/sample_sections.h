#pragma once

// Run sections with round figures for the card tests: the CPU, GPU, memory,
// disk and scene results of a fast laptop (twelve raster results, no
// ray-traced ones).

#include "core/records.h"
#include "render/fps_records.h"

namespace ostvale::app::testing {

inline core::CPUResults sampleCpu() {
  core::CPUResults cpu;
  cpu.singleBest = 0.916;
  cpu.singleRate = 457.9;
  cpu.workers = 10;
  cpu.multiElapsed = 1.089;
  cpu.multiRate = 3912;
  cpu.speedup = 8.54;
  return cpu;
}

inline core::GPUResults sampleGpu() {
  core::GPUResults gpu;
  gpu.deviceName = "llvmpipe";
  gpu.fp32 = {6275, 6277, 0.004};
  gpu.fp16 = {7005, 7011, 0.002};
  gpu.matmul = {6812, 6925, 0.02};
  gpu.copy = {375, 377, 0.011};
  gpu.hasMatrixUnits = true;
  return gpu;
}

inline core::MemoryResults sampleMemory() {
  core::MemoryResults memory;
  memory.bytes = 268435456;
  memory.read = {60.1, 60.4, 0.01};
  memory.write = {59.6, 60.2, 0.01};
  memory.copy = {89.6, 90.2, 0.007};
  return memory;
}

inline core::DiskResults sampleDisk() {
  core::DiskResults disk;
  disk.fileMB = 256;
  disk.write = {6904, 6950, 0.007};
  disk.read = {5380, 6412, 0.16};
  return disk;
}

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

// The four raster scenes at the three resolutions, in run order.
inline render::FPSResults sampleFps() {
  render::FPSResults fps;
  fps.device = "llvmpipe";
  fps.scenes = {
      sceneResult("Instancing", 1920, 1080, 148.5, 131.2),
      sceneResult("Overdraw", 1920, 1080, 64.1, 58.3),
      sceneResult("Lighting", 1920, 1080, 92.7, 81.4),
      sceneResult("Particles", 1920, 1080, 121.8, 108.7),
      sceneResult("Instancing", 2560, 1440, 71.2, 63.5),
      sceneResult("Overdraw", 2560, 1440, 29.8, 26.7),
      sceneResult("Lighting", 2560, 1440, 44.6, 38.2),
      sceneResult("Particles", 2560, 1440, 54.8, 48.1),
      sceneResult("Instancing", 3840, 2160, 32.1, 28.0),
      sceneResult("Overdraw", 3840, 2160, 13.5, 11.9),
      sceneResult("Lighting", 3840, 2160, 20.2, 17.4),
      sceneResult("Particles", 3840, 2160, 24.7, 21.6),
  };
  return fps;
}

}  // namespace ostvale::app::testing
