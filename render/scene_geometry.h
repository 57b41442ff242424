#pragma once

// What the rasterised scenes draw, generated on the CPU once per run: the
// cube mesh, the instance grids, the particle cloud and the cameras.

#include <array>
#include <cstdint>
#include <vector>

#include "render/vector_math.h"

namespace ostvale::render {

// A 4 x 4 float matrix, column by column, as the shaders read it.
using Float4x4 = std::array<float, 16>;

Float4x4 operator*(const Float4x4& a, const Float4x4& b);

// 80 bytes, laid out as the shaders' FPSInstance.
struct FPSInstance {
  Float4x4 model;
  std::array<float, 4> color;
};
static_assert(sizeof(FPSInstance) == 80);

// 32 bytes, laid out as the shaders' FPSParticle.
struct FPSParticle {
  std::array<float, 4> posSize;  // centre x, y, z and half size
  std::array<float, 4> color;
};
static_assert(sizeof(FPSParticle) == 32);

// 80 bytes, passed inline with every draw.
struct FPSUniforms {
  Float4x4 viewProjection;
  float time = 0;  // frame number x 0.016
  float pad0 = 0;
  float pad1 = 0;
  float pad2 = 0;
};
static_assert(sizeof(FPSUniforms) == 80);

// A unit cube centred on the origin: 36 vertices of position xyz and normal
// xyz (216 floats), two counter-clockwise triangles per face.
std::vector<float> fpsCubeVertices();

// A grid of side^3 cubes, side being the cube root of `count` rounded to the
// nearest integer (so possibly fewer than `count`), centred in x and y and
// running from z = -extent towards the camera.
std::vector<FPSInstance> fpsCubeInstances(int64_t count, float extent, float spacing, float scale);

// `count` soft sprites from the xorshift stream started at 0x9e3779b97f4a7c15.
std::vector<FPSParticle> fpsParticles(int64_t count);

// A right-handed view matrix looking from `eye` at `center`.
Float4x4 fpsLookAt(Float3 eye, Float3 center, Float3 up);

// The scenes' perspective: 60 degrees vertically, near 0.1, far 100, depth
// mapped to 0 to 1, for a target of this size.
Float4x4 fpsProjection(int64_t width, int64_t height);

// The two cameras of a resolution: the main one from (0, 3, 14) and the
// Lighting scene's from (0, 0, 11), both looking at the origin.
struct FPSCameras {
  Float4x4 main;
  Float4x4 lighting;
};
FPSCameras fpsCameras(int64_t width, int64_t height);

}  // namespace ostvale::render
