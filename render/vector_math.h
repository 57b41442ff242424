#pragma once

// The few vector operations the scene builders need on the CPU, in single
// precision like the shaders.

#include <cmath>

namespace ostvale::render {

struct Float3 {
  float x = 0;
  float y = 0;
  float z = 0;
};

inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 cross(Float3 a, Float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Float3 normalize(Float3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }
inline float component(Float3 a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }

}  // namespace ostvale::render
