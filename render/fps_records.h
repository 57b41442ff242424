#pragma once

// Records of the rendered scenes. Header-only: the core results model holds
// them, and the summary in core reads the labels and keys below without
// linking the render library.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostvale::render {

struct FPSRenderResolution {
  std::string label;
  int64_t width = 0;
  int64_t height = 0;

  friend bool operator==(const FPSRenderResolution&, const FPSRenderResolution&) = default;
};

inline const std::array<FPSRenderResolution, 3> fpsRenderResolutions = {{
    {"1080p", 1920, 1080},
    {"1440p", 2560, 1440},
    {"4K", 3840, 2160},
}};

// The six scenes, in the order they are rendered and reported.
inline constexpr std::array<const char*, 6> fpsSceneNames = {
    "Instancing", "Overdraw", "Lighting", "Particles", "RT Reflections", "RT Shadows",
};

// The table label of a render size, or "WIDTHxHEIGHT" for any other size.
inline std::string fpsResolutionLabel(int64_t width, int64_t height) {
  for (const FPSRenderResolution& resolution : fpsRenderResolutions) {
    if (resolution.width == width && resolution.height == height) return resolution.label;
  }
  return std::to_string(width) + "x" + std::to_string(height);
}

// One scene at one resolution.
struct FPSResult {
  std::string name;
  double avg = 0;   // median of the three runs' frames per second
  double low1 = 0;  // median of the three runs' 1% low frame rates
  int64_t frames = 0;
  int64_t width = 0;
  int64_t height = 0;
  double p99FrameTimeMs = 0;
  double clockMHz = 0;  // 0 when the kernel reports no clock
  std::string thermalState = "unknown";
  double spreadPercent = 0;
  std::string api;  // empty for the sustained result

  std::string resolutionLabel() const { return fpsResolutionLabel(width, height); }
};

// All scenes of a run.
struct FPSResults {
  std::string device;
  std::vector<FPSResult> scenes;  // completed scenes, in run order
  std::optional<FPSResult> sustained;
  double sustainedStabilityPercent = 0;
  // Reason per scene that did not complete, keyed by unavailableKey().
  std::map<std::string, std::string> unavailableScenes;

  // Other parts split these keys at the one "@", so the form is fixed.
  static std::string unavailableKey(const std::string& scene, const std::string& resolution) {
    return scene + "@" + resolution;
  }
};

class FPSPreview;

}  // namespace ostvale::render
