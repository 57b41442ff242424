#pragma once

// Tables shared by the payload builder and the unavailable-test rows: how a
// scene's name becomes the token of its score keys, and which score keys
// each seeded correctness check vouches for.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostvale::upload {

struct SceneToken {
  std::string_view name;   // the scene's name, "RT Reflections"
  std::string_view token;  // in its score keys, "RtReflections"
  bool hasP99;             // the scene has a "...P99Ms" key
};

inline constexpr std::array<SceneToken, 6> kSceneTokens = {{
    {"Instancing", "Instancing", true},
    {"Overdraw", "Overdraw", true},
    {"Lighting", "Lighting", true},
    {"Particles", "Particles", true},
    {"RT Reflections", "RtReflections", false},
    {"RT Shadows", "RtShadows", false},
}};

// The score-key prefix of a scene ("fpsRtReflections"); empty for a name
// that is not one of the six.
inline std::string fpsScenePrefix(std::string_view scene) {
  for (const SceneToken& entry : kSceneTokens) {
    if (entry.name == scene) return "fps" + std::string(entry.token);
  }
  return {};
}

struct CorrectnessGate {
  std::string_view check;                // a check name of the correctness step
  std::vector<std::string_view> scores;  // the score keys it voids when it fails, in order
};

inline const std::vector<CorrectnessGate>& correctnessScoreKeys() {
  static const std::vector<CorrectnessGate> table = {
      {"gpuFp32", {"fp32"}},
      {"gpuFp16", {"fp16"}},
      {"gpuMatmul", {"matmul"}},
      {"gpuCopy", {"gpuCopy"}},
      {"memory", {"ramRead", "ramWrite", "ramCopy"}},
      {"cpuPack", {"cpuIntegerMops", "cpuCompressionMBs", "cpuAesGBs", "cpuShaMBs"}},
      {"inference", {"inferenceInt8Gops", "inferenceFp16Gops"}},
  };
  return table;
}

}  // namespace ostvale::upload
