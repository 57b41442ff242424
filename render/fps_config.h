#pragma once

#include <cstdint>
#include <vector>

#include "render/fps_records.h"

namespace ostvale::render {

// Cubes per side of the ray-traced scenes' block; the benchmark's is 24 x 24 x 24.
inline constexpr int kRTCubesPerSide = 24;

// How much each rasterised scene draws. The defaults are the benchmark's.
struct RasterSceneSizes {
  int64_t instancingCount = 262144;  // a 64^3 grid of cubes
  int64_t lightingCount = 24576;     // gives a 29^3 grid
  int64_t overdrawLayers = 640;
  int64_t particleCount = 800000;
};

// The sizes and clocks of the frame-rate phase. The program always runs the
// defaults, which are the benchmark's; tests run small.
struct FPSRunConfig {
  std::vector<FPSRenderResolution> resolutions{fpsRenderResolutions.begin(),
                                               fpsRenderResolutions.end()};
  int warmupFrames = 10;
  int runs = 3;             // timed runs per scene and resolution
  double runSeconds = 1.7;  // each run renders until this much time has passed
  int progressEvery = 32;   // frames between progress reports within a run
  FPSRenderResolution sustainedResolution = fpsRenderResolutions[0];
  double sustainedSeconds = 60;
  double sustainedWindowSeconds = 5;
  RasterSceneSizes sceneSizes;
  int rtCubesPerSide = kRTCubesPerSide;
};

}  // namespace ostvale::render
