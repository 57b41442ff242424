/*
 * Checks the CPU-side data and formulas the raster and ray-traced scenes use: the cube mesh's
 * winding and normals, where instance grids place their cubes, how instances split over draw
 * calls, the particle stream, the camera matrices, and the ray-traced block's geometry and
 * uniforms. Expected values are either fixed numbers or recomputed independently in the test.
 */
#include "render/scene_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/numeric.h"
#include "render/raster_scenes.h"
#include "render/rt_scene.h"

namespace ostvale::render {
namespace {

// Each vertex is six floats, position then normal, so vertex k's position starts at float 6k.
Float3 position(const std::vector<float>& v, int vertex) {
  return {v[6 * vertex], v[6 * vertex + 1], v[6 * vertex + 2]};
}

// Every face is two counter-clockwise triangles seen from outside, carrying
// its outward normal, on the unit cube around the origin.
TEST(SceneGeometry, CubeTrianglesFaceOutwards) {
  std::vector<float> v = fpsCubeVertices();
  // 36 vertices of six floats each: 12 triangles covering six faces.
  ASSERT_EQ(v.size(), 216u);
  for (int t = 0; t < 12; ++t) {
    SCOPED_TRACE(t);
    Float3 a = position(v, 3 * t), b = position(v, 3 * t + 1), c = position(v, 3 * t + 2);
    // A triangle spans 18 floats, and its normal is read from its first vertex.
    Float3 n{v[18 * t + 3], v[18 * t + 4], v[18 * t + 5]};
    Float3 winding = cross(b - a, c - a);
    EXPECT_GT(dot(winding, n), 0);
    // A point on a face of the unit cube centred at the origin lies at distance 0.5 along that
    // face's normal.
    EXPECT_FLOAT_EQ(dot(a, n), 0.5f) << "on the face at half a unit";
    for (int k = 0; k < 3; ++k)
      for (float x : {v[18 * t + 6 * k], v[18 * t + 6 * k + 1], v[18 * t + 6 * k + 2]})
        EXPECT_EQ(std::fabs(x), 0.5f);
  }
}

TEST(SceneGeometry, InstanceGridsAndTheirDrawCalls) {
  auto instancing = fpsCubeInstances(262144, 9.0f, 0.24f, 0.105f);
  ASSERT_EQ(instancing.size(), 262144u);
  auto at = [](const FPSInstance& i) { return Float3{i.model[12], i.model[13], i.model[14]}; };
  EXPECT_NEAR(at(instancing[0]).x, -7.56f, 1e-5);
  EXPECT_NEAR(at(instancing[0]).y, -7.56f, 1e-5);
  EXPECT_NEAR(at(instancing[0]).z, -9.0f, 1e-5);
  // Instance 1 differs from instance 0 by the spacing 0.24 in z.
  EXPECT_NEAR(at(instancing[1]).z, -8.76f, 1e-5);
  // model[0] holds the scale, and model[12..14] hold the translation, as in a column-major matrix.
  EXPECT_EQ(instancing[0].model[0], 0.105f);
  EXPECT_EQ(instancing[0].color, (std::array<float, 4>{0.99f, 0.45f, 0.35f, 1}));
  EXPECT_EQ(instancing[1].color, (std::array<float, 4>{0.35f, 0.85f, 0.60f, 1}));
  EXPECT_EQ(fpsCubeInstances(24576, 8.0f, 0.26f, 0.16f).size(), 24389u)
      << "29^3: 29.07 rounds down";

  struct Split {
    // per is the number of instances each call draws, and last is what the final call gets.
    int64_t instances, calls, per, last;
  } splits[] = {
      {262144, 96, 2731, 2699},  // Instancing
      {24389, 64, 382, 323},     // Lighting: exactly the instances its buffer holds
      {640, 46, 14, 10},         // Overdraw
      {800000, 64, 12500, 12500},
  };
  for (const Split& s : splits) {
    int64_t per = instancesPerDrawCall(s.instances, s.calls);
    EXPECT_EQ(per, s.per);
    // Example: 262144 - 95 * 2731 = 2699.
    EXPECT_EQ(s.instances - (s.calls - 1) * per, s.last) << "the last call takes the rest";
  }
  // With zero calls, all instances go to one call; with zero instances, each call still gets at
  // least one.
  EXPECT_EQ(instancesPerDrawCall(5, 0), 5);
  EXPECT_EQ(instancesPerDrawCall(0, 4), 1);
}

TEST(SceneGeometry, ParticlesFromTheXorshiftStream) {
  auto particles = fpsParticles(2000);
  // The first particle must equal four draws from this seed, using the same 24-bit scaling.
  core::Xorshift64 random{0x9e3779b97f4a7c15ull};
  float r[4];
  for (float& x : r) x = static_cast<float>(random.next() & 0xffffff) / 16777215.0f;
  EXPECT_EQ(particles[0].posSize, (std::array<float, 4>{r[0] * 12 - 6, r[1] * 8 - 4, r[2] * 10 - 8,
                                                        r[3] * 0.09f + 0.03f}));
  for (const FPSParticle& p : particles) {
    EXPECT_GE(p.posSize[3], 0.03f);
    EXPECT_LE(p.posSize[3], 0.12f);
  }
  EXPECT_EQ(particles[5].color, particles[1].color);
}

TEST(SceneGeometry, Cameras) {
  Float4x4 view = fpsLookAt({0, 0, 11}, {0, 0, 0}, {0, 1, 0});
  // Looking down -z from z = 11 gives the identity rotation with a z translation of -11,
  // column-major.
  EXPECT_EQ(view, (Float4x4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -11, 1}));
  EXPECT_NEAR(fpsProjection(1920, 1080)[0], 0.9742787f, 1e-7);
  // Both cameras look at the origin: it lands in the centre, inside the depth range.
  for (const Float4x4& m : {fpsCameras(1920, 1080).main, fpsCameras(1920, 1080).lighting}) {
    // The last column, m[12..15], is the origin's clip position. Dividing by w gives its
    // normalised device coordinates, with depth inside 0..1.
    float w = m[15];
    EXPECT_NEAR(m[12] / w, 0, 1e-6);
    EXPECT_NEAR(m[13] / w, 0, 1e-6);
    EXPECT_GT(m[14] / w, 0);
    EXPECT_LT(m[14] / w, 1);
  }
}

TEST(RayTracedScene, GeometryAndCamera) {
  RTSceneGeometry geometry = rtSceneGeometry();
  // The default block's triangle count; each triangle's three indices point at three vertices of
  // its own.
  ASSERT_EQ(geometry.indices.size(), 3u * 165890);
  EXPECT_EQ(geometry.vertices.size(), geometry.indices.size());
  EXPECT_EQ(geometry.indices[6], 6u) << "every triangle has its own vertices";
  // Primitive 2, the first cube's first triangle: P(0,0,1) P(1,0,1) P(1,1,1).
  Float3 a = geometry.vertices[6], c = geometry.vertices[8];
  EXPECT_NEAR(a.x, -6.16f, 1e-6);
  EXPECT_NEAR(a.y, 0.0f, 1e-6);
  EXPECT_NEAR(a.z, -4.80f, 1e-6);
  EXPECT_NEAR(c.x, -5.80f, 1e-6);
  EXPECT_NEAR(c.y, 0.36f, 1e-6);
  // Two ground triangles plus 12 per cube for 2^3 cubes.
  EXPECT_EQ(rtSceneGeometry(2).indices.size(), 3u * (2 + 12 * 8));

  RTRenderUniforms u = rtRenderUniforms(10);
  EXPECT_NEAR(u.cameraRight[0], 1, 1e-6);
  EXPECT_NEAR(u.cameraUp[1], 0.98788f, 1e-5);
  EXPECT_NEAR(u.cameraUp[2], -0.15524f, 1e-5);
  EXPECT_FLOAT_EQ(u.params[0], 0.16f);
}

}  // namespace
}  // namespace ostvale::render
