/*
 * Builds, on the CPU, the data the rasterised scenes draw: a unit cube mesh with flat normals, a
 * grid of cube instances coloured from a cycling palette, a particle cloud drawn from a fixed-seed
 * random stream, and the two camera matrices. Matrices are 16 floats stored column by column.
 * operator* composes them, so fpsCameras can multiply the projection by a look-at view. The
 * functions share no state and can be called in any order.
 */
#include "render/scene_geometry.h"

#include <cmath>

#include "core/numeric.h"

namespace ostvale::render {

// Column-major product: element (row, column) is stored at column*4 + row and is the sum over k of
// a(row, k) times b(k, column). So out applies b first, then a, and projection * view transforms
// by the view first.
Float4x4 operator*(const Float4x4& a, const Float4x4& b) {
  Float4x4 out{};
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      out[column * 4 + row] = sum;
    }
  return out;
}

// Each face has a normal n and in-plane axes u, v with u x v = n (face 0: x x y = z), so a, b, c
// and a, c, d run counter-clockwise seen from outside.
std::vector<float> fpsCubeVertices() {
  struct Face {
    Float3 n, u, v;
  };
  const Face faces[6] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  std::vector<float> vertices;
  // 6 faces x 6 vertices x 6 floats = 216.
  vertices.reserve(216);
  for (const Face& f : faces) {
    // Corners are (n +/- u +/- v) / 2, so the face lies 0.5 from the origin; for face 0, a =
    // (-0.5, -0.5, 0.5).
    Float3 a = (f.n - f.u - f.v) * 0.5f;
    Float3 b = (f.n + f.u - f.v) * 0.5f;
    Float3 c = (f.n + f.u + f.v) * 0.5f;
    Float3 d = (f.n - f.u + f.v) * 0.5f;
    for (Float3 p : {a, b, c, a, c, d}) {
      // Position is followed by the face normal, so all six vertices of a face share one flat
      // normal.
      for (float x : {p.x, p.y, p.z, f.n.x, f.n.y, f.n.z}) vertices.push_back(x);
    }
  }
  return vertices;
}

std::vector<FPSInstance> fpsCubeInstances(int64_t count, float extent, float spacing, float scale) {
  static constexpr std::array<std::array<float, 4>, 5> kPalette = {{
      {0.99f, 0.45f, 0.35f, 1},
      {0.35f, 0.85f, 0.60f, 1},
      {0.40f, 0.65f, 0.99f, 1},
      {0.99f, 0.80f, 0.35f, 1},
      {0.80f, 0.50f, 0.95f, 1},
  }};
  // Rounded, not floored: count 1000 gives side 10, while count 500 gives cbrt 7.94, side 8 and
  // 512 instances; count 0 gives none.
  const int64_t side = std::llround(std::cbrt(static_cast<double>(count)));
  // Centres x and y on zero: side 10, spacing 2 gives half 9 and positions -9 to 9.
  const float half = static_cast<float>(side - 1) * spacing * 0.5f;
  std::vector<FPSInstance> instances;
  instances.reserve(static_cast<size_t>(side * side * side));
  for (int64_t i = 0; i < side; ++i)
    for (int64_t j = 0; j < side; ++j)
      for (int64_t k = 0; k < side; ++k) {
        int64_t m = (i * side + j) * side + k;
        FPSInstance instance{};
        // Uniform scale on the diagonal and the translation in elements 12 to 14 (the fourth
        // column); k = 0 sits at z = -extent.
        instance.model = {scale,
                          0,
                          0,
                          0,
                          0,
                          scale,
                          0,
                          0,
                          0,
                          0,
                          scale,
                          0,
                          static_cast<float>(i) * spacing - half,
                          static_cast<float>(j) * spacing - half,
                          static_cast<float>(k) * spacing - extent,
                          1};
        // The colour follows the linear index m, so neighbours along k step through the five
        // entries.
        instance.color = kPalette[static_cast<size_t>(m % 5)];
        instances.push_back(instance);
      }
  return instances;
}

std::vector<FPSParticle> fpsParticles(int64_t count) {
  static constexpr std::array<std::array<float, 4>, 4> kPalette = {{
      {0.99f, 0.55f, 0.35f, 1},
      {0.40f, 0.80f, 1.00f, 1},
      {0.70f, 0.95f, 0.60f, 1},
      {0.95f, 0.65f, 0.95f, 1},
  }};
  core::Xorshift64 random{0x9e3779b97f4a7c15ull};
  // The low 24 bits divided by 2^24 - 1 give a float in [0, 1], both ends included; 24 bits fit a
  // float's mantissa exactly.
  auto unit = [&] { return static_cast<float>(random.next() & 0xffffff) / 16777215.0f; };
  std::vector<FPSParticle> particles;
  particles.reserve(static_cast<size_t>(count));
  for (int64_t p = 0; p < count; ++p) {
    float r0 = unit(), r1 = unit(), r2 = unit(), r3 = unit();
    // x lands in [-6, 6], y in [-4, 4], z in [-8, 2] and the half size in [0.03, 0.12]; colours
    // repeat every four particles.
    particles.push_back({{r0 * 12 - 6, r1 * 8 - 4, r2 * 10 - 8, r3 * 0.09f + 0.03f},
                         kPalette[static_cast<size_t>(p % 4)]});
  }
  return particles;
}

// z points from center to eye, so the camera looks down -z; x = up x z and y = z x x complete an
// orthonormal basis. eye equal to center, or up parallel to the view direction, gives a
// zero-length normalize and non-finite results.
Float4x4 fpsLookAt(Float3 eye, Float3 center, Float3 up) {
  Float3 z = normalize(eye - center);
  Float3 x = normalize(cross(up, z));
  Float3 y = cross(z, x);
  // Rows x, y, z; stored column by column.
  return {x.x, y.x, z.x, 0, x.y,          y.y,          z.y,          0,
          x.z, y.z, z.z, 0, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1};
}

// 1.732051 is cot(30 degrees) for the 60-degree field; -1.001001 is far / (near - far) and
// -0.1001001 is near x far / (near - far) with near 0.1 and far 100. The -1 in element 11 sets w =
// -z. A height of zero makes aspect non-finite.
Float4x4 fpsProjection(int64_t width, int64_t height) {
  float aspect = static_cast<float>(width) / static_cast<float>(height);
  return {1.732051f / aspect, 0,  0, 0, 0,           1.732051f, 0, 0, 0, 0,
          -1.001001f,         -1, 0, 0, -0.1001001f, 0};
}

// Each camera is projection x view; at 1920 x 1080 the x scale is 1.732051 / 1.7778 = 0.9743.
FPSCameras fpsCameras(int64_t width, int64_t height) {
  Float4x4 projection = fpsProjection(width, height);
  return {projection * fpsLookAt({0, 3, 14}, {0, 0, 0}, {0, 1, 0}),
          projection * fpsLookAt({0, 0, 11}, {0, 0, 0}, {0, 1, 0})};
}

}  // namespace ostvale::render
