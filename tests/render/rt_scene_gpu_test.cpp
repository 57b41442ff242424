/*
 * Checks the device's hierarchy traversal and the two ray-traced scenes against a CPU brute-force
 * search. A compute kernel traces a buffer of rays through a hierarchy built from the scene
 * geometry plus random triangles. Each result is compared with a double-precision Möller–Trumbore
 * test over every triangle. RTReference then repeats the scenes' shading per pixel on the CPU,
 * reusing bruteForce for primary, shadow and reflection rays. The rendered images must match
 * within a small per-channel tolerance on most pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "core/numeric.h"
#include "render/bvh.h"
#include "render/rt_scene.h"
#include "tests/render/render_gpu_support.h"

namespace ostvale::render {
namespace {

using testing::Pixel;

// Traces each ray of a buffer through the shared traversal.
constexpr const char* kTraceRays = R"(#version 460
#include "grid.glsl"
#include "bvh_traversal.glsl"
#ifdef COMPUTE_traceRays
struct Ray {
  vec4 origin;     // w: minimum distance
  vec4 direction;  // w: maximum distance
};
BUFFER(0, readonly, Ray, rays)
BUFFER(2, writeonly, vec4, hits)  // hit, distance, primitive (bits), 0
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint i = threadPositionInGrid().x;
  Ray ray = rays[i];
  RayHit hit = intersectClosest(ray.origin.xyz, ray.direction.xyz, ray.origin.w, ray.direction.w);
  hits[i] = vec4(hit.hit ? 1.0 : 0.0, hit.distance, uintBitsToFloat(hit.primitive), 0.0);
}
#endif
)";

// Result of a closest-hit search. The distance is measured in units of the direction's length, and
// the primitive is a triangle index that means something only when hit is true.
struct Hit {
  bool hit = false;
  double distance = 0;
  uint32_t primitive = 0;
};

// Where the ray meets triangle `t` (any distance), in double precision.
std::optional<double> intersect(const RTSceneGeometry& g, size_t t, Float3 origin,
                                Float3 direction) {
  auto sub = [](Float3 a, Float3 b) {
    return std::array<double, 3>{double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
  };
  auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
  };
  auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  // All arithmetic runs in double, so the reference is more precise than the device's float
  // traversal it is compared with.
  std::array<double, 3> d{direction.x, direction.y, direction.z};
  Float3 a = g.vertices[g.indices[3 * t]];
  auto e1 = sub(g.vertices[g.indices[3 * t + 1]], a);
  auto e2 = sub(g.vertices[g.indices[3 * t + 2]], a);
  auto p = cross(d, e2);
  double det = dot(e1, p);
  // A ray parallel to the triangle's plane, or a degenerate triangle, gives a zero determinant.
  // Only an exact zero is rejected, so nearly parallel rays still divide by a tiny value.
  if (det == 0) return std::nullopt;
  auto s = sub(origin, a);
  // u and v are barycentric coordinates of the hit relative to vertex a. The inclusive bounds
  // below accept points on an edge, so a ray through a shared edge hits both neighbouring
  // triangles.
  double u = dot(s, p) / det;
  auto q = cross(s, e1);
  double v = dot(d, q) / det;
  if (u < 0 || v < 0 || u + v > 1) return std::nullopt;
  // The distance may be negative, meaning the hit lies behind the origin; bruteForce filters
  // distances by the ray's range.
  return dot(e2, q) / det;
}

// The closest of all triangles.
Hit bruteForce(const RTSceneGeometry& g, Float3 origin, Float3 direction, double minDistance,
               double maxDistance) {
  Hit best;
  // The negated comparison also rejects NaN bounds. A ray whose maximum is below its minimum never
  // hits, and the device must agree.
  if (!(maxDistance >= minDistance)) return best;
  for (size_t t = 0; t < g.indices.size() / 3; ++t) {
    auto distance = intersect(g, t, origin, direction);
    if (!distance || *distance < minDistance || *distance > maxDistance) continue;
    // Only a strictly smaller distance replaces the best hit, so among triangles at equal distance
    // the lowest index wins.
    if (!best.hit || *distance < best.distance) best = {true, *distance, uint32_t(t)};
  }
  return best;
}

class RayTracingTest : public testing::RenderGpuTest {};

// A thousand random rays, some of them with a maximum below their minimum,
// through the hierarchy on the device and through every triangle on the CPU.
TEST_F(RayTracingTest, HierarchyFindsTheSameHitsAsEveryTriangle) {
  RTSceneGeometry geometry = rtSceneGeometry(6);
  // A few large slanted triangles across the block, overlapping the cubes.
  core::Xorshift64 random{0x51ed2701};
  auto uniform = [&](float lo, float hi) {
    // The low 24 bits, scaled by 2^24 - 1, give 0 to 1 inclusive, so both ends of [lo, hi] can
    // occur; 24 bits fit a float's mantissa exactly.
    return lo + (hi - lo) * float(random.next() & 0xffffff) / 16777215.0f;
  };
  for (int i = 0; i < 40; ++i) {
    auto base = uint32_t(geometry.vertices.size());
    for (int k = 0; k < 3; ++k)
      geometry.vertices.push_back({uniform(-7, 0), uniform(-1, 4), uniform(-6, 1)});
    // Each added triangle gets three new vertices, indexed base, base + 1 and base + 2.
    geometry.indices.insert(geometry.indices.end(), {base, base + 1, base + 2});
  }
  BVH bvh = buildBVH(geometry.vertices, geometry.indices);
  ASSERT_EQ(bvh.triangleCount, geometry.indices.size() / 3);
  ASSERT_LE(bvh.depth, kBVHMaxDepth);

  constexpr int kRays = 1000;
  // Eight floats per ray, 32 bytes, laid out like the shader's Ray: origin with the minimum
  // distance in w, then direction with the maximum distance in w.
  std::vector<std::array<float, 8>> rays;
  for (int i = 0; i < kRays; ++i) {
    Float3 origin{uniform(-9, 3), uniform(-1, 6), uniform(-8, 4)};
    // Targets lie in a box over the block, so most rays head into geometry.
    Float3 target{uniform(-6.5f, -2.5f), uniform(-0.5f, 3.5f), uniform(-5.5f, -1.5f)};
    Float3 direction = normalize(target - origin);
    // Every tenth ray draws its maximum from the same 0..1 range as its minimum, so roughly half
    // of those rays have a maximum below the minimum and must miss.
    float minDistance = uniform(0, 1), maxDistance = i % 10 == 0 ? uniform(0, 1) : uniform(1, 20);
    rays.push_back({origin.x, origin.y, origin.z, minDistance, direction.x, direction.y,
                    direction.z, maxDistance});
  }
  auto structure =
      device_->newBuffer(bvh.elements.data(), bvh.elements.size() * 16, gpu::StorageMode::shared);
  auto rayBuffer = device_->newBuffer(rays.data(), rays.size() * 32, gpu::StorageMode::shared);
  // One vec4 per ray: the hit flag, the distance, the primitive index as float bits, and zero.
  auto hits = sharedBuffer(kRays * 16);
  auto trace = computePipeline(kTraceRays, "traceRays");
  ASSERT_TRUE(structure && rayBuffer && hits && trace);
  auto cb = runCompute([&](gpu::ComputeCommandEncoder& encoder) {
    encoder.setComputePipelineState(trace);
    encoder.setBuffer(*rayBuffer, 0, 0);
    // The hierarchy goes in binding 1, which the included traversal code reads; the kernel itself
    // declares only bindings 0 and 2.
    encoder.setBuffer(*structure, 0, 1);
    encoder.setBuffer(hits, 0, 2);
    // This dispatches 1000 threads in groups of 64, so the last group is only partly used.
    encoder.dispatchThreads(kRays, 64);
  });
  ASSERT_EQ(cb->status(), gpu::CommandBuffer::Status::completed) << cb->error();

  const auto* out = contents<std::array<float, 4>>(hits);
  int hitCount = 0;
  for (int i = 0; i < kRays; ++i) {
    const auto& r = rays[size_t(i)];
    Hit want = bruteForce(geometry, {r[0], r[1], r[2]}, {r[4], r[5], r[6]}, r[3], r[7]);
    // The shader writes exactly 1.0 or 0.0, so an exact comparison suffices.
    bool hit = out[i][0] == 1.0f;
    ASSERT_EQ(hit, want.hit) << "ray " << i;
    if (!hit) continue;
    ++hitCount;
    // The tolerance becomes relative above distance one; at distance 15 it allows 0.0015.
    EXPECT_NEAR(out[i][1], want.distance, 1e-4 * std::max(1.0, want.distance)) << "ray " << i;
    uint32_t primitive;
    // The shader stored the index with uintBitsToFloat, so its bits are copied back rather than
    // converted.
    std::memcpy(&primitive, &out[i][2], 4);
    // The device may report a different triangle when several lie at the same distance, while
    // bruteForce keeps the lowest index.
    if (primitive != want.primitive) {
      // Only another triangle at the same distance, where the ray met a shared edge.
      ASSERT_LT(primitive, geometry.indices.size() / 3) << "ray " << i;
      // Confirms, in double precision, that the device's triangle really lies on the ray at the
      // expected distance.
      auto distance = intersect(geometry, primitive, {r[0], r[1], r[2]}, {r[4], r[5], r[6]});
      ASSERT_TRUE(distance) << "ray " << i << " misses primitive " << primitive;
      EXPECT_NEAR(*distance, want.distance, 1e-4) << "ray " << i << " primitive " << primitive;
    }
  }
  EXPECT_GT(hitCount, kRays / 2) << "most rays aim at the block";
}

// The scenes' formulas on the CPU, for one pixel (see shaders/rt_scenes.comp).
class RTReference {
 public:
  // The geometry is built the same way as the scene's, so primitive indices match the device's: 0
  // and 1 are ground and the rest are cubes.
  explicit RTReference(int cubesPerSide) : g_(rtSceneGeometry(cubesPerSide)) {}

  // What the primary ray of pixel (x, y) meets first.
  Hit primary(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    // Uses the frame-0 camera that cameraRay also uses, with the same 0.001 to 100 range that
    // pixel uses for primary rays.
    return bruteForce(g_, xyz(rtRenderUniforms(0).cameraPosition), cameraRay(x, y, w, h), 0.001,
                      100);
  }

  // Returns tone-mapped R, G, B in 0..1. The shadow scene lights the surface with four points near
  // a moving light. The reflection scene uses a fixed key direction plus one mirrored bounce.
  std::array<float, 3> pixel(bool shadows, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                             int64_t frame) const {
    RTRenderUniforms u = rtRenderUniforms(frame);
    Float3 eye = xyz(u.cameraPosition);
    Float3 direction = cameraRay(x, y, w, h);
    Hit hit = bruteForce(g_, eye, direction, 0.001, 100);
    if (!hit.hit) return toneMap(sky(direction));
    Float3 n = facingNormal(hit.primitive, direction);
    Float3 p = eye + direction * float(hit.distance);
    Float3 base = surface(hit.primitive, p);
    if (shadows) {
      float t = u.params[0];
      // params[0] drives the light, which circles 1.8 units around its uniform position at 0.7
      // radians per unit of params[0].
      Float3 light =
          xyz(u.lightPosition) + Float3{std::sin(0.7f * t) * 1.8f, 0, std::cos(0.7f * t) * 1.8f};
      Float3 lit{0.035f, 0.045f, 0.065f};
      // Four point samples offset in x and z soften the shadow. Each unblocked sample adds diffuse
      // light that falls off with the squared distance.
      for (auto [ox, oz] :
           {std::pair{-0.30f, -0.30f}, {0.30f, -0.10f}, {-0.10f, 0.30f}, {0.25f, 0.25f}}) {
        Float3 toLight = light + Float3{ox, 0, oz} - p;
        float L = std::sqrt(dot(toLight, toLight));
        Float3 d = toLight * (1 / std::max(L, 0.0001f));
        // The origin is moved off the surface and the range stops 0.006 short of the sample point,
        // so the ray does not meet its own surface or anything beyond the light.
        if (!bruteForce(g_, p + n * 0.002f, d, 0.002, L - 0.006).hit)
          lit = lit + base * (std::max(dot(n, d), 0.0f) * (1.35f / (1 + 0.028f * L * L)));
      }
      // Blinn-Phong highlight with exponent 32, using the half vector between the directions to
      // the light and to the eye.
      Float3 H = normalize(normalize(light - p) + normalize(eye - p));
      float spec = std::pow(std::max(dot(n, H), 0.0f), 32.0f) * 0.18f;
      return toneMap(lit + Float3{spec, spec, spec});
    }
    Float3 key = normalize({0.45f, 0.85f, 0.30f});
    Float3 color = base * (0.055f + 0.55f * std::max(dot(n, key), 0.0f));
    // Mirror reflection d - 2(n·d)n, where n already faces the viewer.
    Float3 reflected = normalize(direction - n * (2 * dot(n, direction)));
    Float3 origin = p + n * 0.002f;
    Hit bounce = bruteForce(g_, origin, reflected, 0.001, 100);
    Float3 reflectedColor = sky(reflected);
    if (bounce.hit) {
      Float3 rn = facingNormal(bounce.primitive, reflected);
      Float3 rbase = surface(bounce.primitive, origin + reflected * float(bounce.distance));
      reflectedColor = rbase * (0.07f + 0.65f * std::max(dot(rn, key), 0.0f));
    }
    // Fresnel-like weight: 0.18 when the surface faces the ray head-on, rising to 0.76 at grazing
    // angles.
    float fresnel = 0.18f + 0.58f * std::pow(1 - std::max(dot(n, direction * -1), 0.0f), 3.0f);
    color = color + reflectedColor * fresnel;
    Float3 H = normalize(key + normalize(eye - p));
    float spec = std::pow(std::max(dot(n, H), 0.0f), 48.0f) * 0.45f;
    return toneMap(color + Float3{spec, spec, spec});
  }

 private:
  static Float3 xyz(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }
  // Row 0 looks down: the image's first rows show the ground.
  static Float3 cameraRay(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    RTRenderUniforms u = rtRenderUniforms(0);
    // Pixel centres map to -1..1 and x is scaled by the aspect ratio; at 64 x 36, pixel 0 gives
    // (0.5 / 64 * 2 - 1) * 1.778 ≈ -1.75.
    float ndcX = ((x + 0.5f) / w * 2 - 1) * (float(w) / float(h));
    float ndcY = (y + 0.5f) / h * 2 - 1;
    return normalize(xyz(u.cameraForward) + xyz(u.cameraRight) * ndcX + xyz(u.cameraUp) * ndcY);
  }
  static Float3 sky(Float3 d) {
    // Blends a dark colour for rays pointing straight down with a brighter one for rays pointing
    // straight up; horizontal rays get the midpoint.
    float h = std::clamp(d.y * 0.5f + 0.5f, 0.0f, 1.0f);
    return Float3{0.012f, 0.020f, 0.050f} * (1 - h) + Float3{0.20f, 0.34f, 0.58f} * h;
  }
  static std::array<float, 3> toneMap(Float3 c) {
    std::array<float, 3> out{c.x, c.y, c.z};
    for (float& v : out) {
      v = std::max(v, 0.0f);
      // Reinhard v / (v + 1) followed by a 1/2.2 gamma; for example, 1.0 maps to 0.5^(1/2.2) ≈
      // 0.73.
      v = std::pow(v / (v + 1), 1 / 2.2f);
    }
    return out;
  }
  Float3 facingNormal(uint32_t primitive, Float3 direction) const {
    Float3 a = g_.vertices[g_.indices[3 * primitive]];
    Float3 b = g_.vertices[g_.indices[3 * primitive + 1]];
    Float3 c = g_.vertices[g_.indices[3 * primitive + 2]];
    Float3 n = normalize(cross(b - a, c - a));
    // The geometric normal is flipped to face against the ray, so both sides of a triangle shade
    // alike whatever its winding.
    return dot(n, direction) > 0 ? n * -1 : n;
  }
  static Float3 surface(uint32_t primitive, Float3 p) {
    if (primitive < 2) {
      // Cells are 1/0.7 units wide, and the parity of the floored sum alternates between
      // neighbouring cells.
      float sum = std::floor(0.7f * p.x) + std::floor(0.7f * p.z);
      float checker = sum - 2 * std::trunc(sum / 2);  // -1 for negative odd sums
      return Float3{0.055f, 0.065f, 0.085f} * (1 - checker) + Float3{0.12f, 0.14f, 0.18f} * checker;
    }
    static const Float3 kPalette[5] = {{0.95f, 0.34f, 0.22f},
                                       {0.24f, 0.78f, 0.52f},
                                       {0.25f, 0.55f, 0.98f},
                                       {0.95f, 0.70f, 0.20f},
                                       {0.76f, 0.40f, 0.94f}};
    // Cube triangles cycle through five colours by primitive index.
    return kPalette[primitive % 5];
  }

  RTSceneGeometry g_;
};

// Both scenes at 64 x 36 on a block of 10^3 cubes, every pixel against the
// CPU's; pixels at shared edges may differ.
TEST_F(RayTracingTest, SmallImagesMatchACpuReference) {
  constexpr uint32_t kWidth = 64, kHeight = 36;
  constexpr int kCubes = 10;
  auto queue = *device_->newCommandQueue();
  std::string reason;
  auto resources = makeRTRayTracingResources(*device_, *queue, reason, kCubes);
  ASSERT_TRUE(resources) << reason;
  // Two ground triangles plus 12 per cube: 2 + 12 * 1000 = 12002.
  EXPECT_EQ(resources->triangleCount, 2 + 12 * kCubes * kCubes * kCubes);
  RTReference reference(kCubes);
  // The image holds sky, ground and cubes.
  int kinds[3] = {};
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      Hit hit = reference.primary(x, y, kWidth, kHeight);
      // Index 0 counts sky, 1 counts ground (primitives 0 and 1), and 2 counts cubes.
      ++kinds[!hit.hit ? 0 : hit.primitive < 2 ? 1 : 2];
    }
  // Each kind must cover at least 30 of the 2304 pixels, so the comparison exercises all three.
  for (int count : kinds)
    EXPECT_GE(count, 30) << "sky, ground, cubes: " << kinds[0] << ", " << kinds[1] << ", "
                         << kinds[2];
  for (bool shadows : {false, true}) {
    SCOPED_TRACE(shadows ? "RT Shadows" : "RT Reflections");
    auto color = colorTarget(kWidth, kHeight);
    auto cb = commandBuffer();
    ASSERT_TRUE(color && cb);
    // A fixed frame places the moving light in the same spot on the device and in the reference.
    const int64_t frame = 40;
    encodeRayTracedFrame(*cb, shadows ? resources->shadowPipeline : resources->reflectionPipeline,
                         *resources, color, frame);
    ASSERT_EQ(run(*cb), gpu::CommandBuffer::Status::completed) << cb->error();
    auto image = pixels(color);
    int differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        auto want = reference.pixel(shadows, x, y, kWidth, kHeight, frame);
        Pixel got = at(image, kWidth, x, y);
        EXPECT_EQ(got[3], 255);
        bool close = true;
        for (int c = 0; c < 3; ++c)
          close = close && std::abs(int(got[2 - c]) - int(std::lround(want[size_t(c)] * 255))) <= 2;
        differing += close ? 0 : 1;
      }
    // 2% of 2304 pixels allows up to 46 to differ.
    EXPECT_LE(differing, int(kWidth * kHeight) / 50) << "more than 2% of pixels differ";
  }
}

}  // namespace
}  // namespace ostvale::render
