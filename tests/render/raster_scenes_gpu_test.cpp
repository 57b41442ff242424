#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "render/raster_scenes.h"
#include "tests/render/render_gpu_support.h"

namespace ostvale::render {
namespace {

using testing::Pixel;

constexpr Pixel kClear = {13, 8, 5, 255};  // (0.02, 0.03, 0.05, 1) as BGRA8

// CPU references of the cube and particle scenes, in single precision as
// the shaders compute them.

using Rgb = std::array<float, 3>;

// fpsCubeFragment: the diffuse light, the eight specular lobes and the rim.
Rgb cubeMaterial(Float3 normal, Rgb rgb, float time) {
  Float3 n = normalize(normal);
  Float3 V = normalize({0.35f, 0.42f, 1.0f});
  Float3 L = normalize({0.4f, 0.9f, 0.6f});
  float diff = std::max(dot(n, L), 0.0f);
  float rim = std::pow(1 - std::max(dot(n, V), 0.0f), 3.0f);
  float gain = 0.045f + 0.82f * diff;
  for (int i = 1; i <= 8; ++i) {
    float f = static_cast<float>(i);
    Float3 wobble{std::sin(2.1f * f + time), std::cos(1.3f * f), std::sin(f)};
    Float3 lobe = normalize(n + wobble * 0.20f);
    gain += std::pow(std::max(dot(lobe, L), 0.0f), 8 + 2 * f) * (0.035f + 0.012f * f);
  }
  return {rgb[0] * gain + rim * 0.10f, rgb[1] * gain + rim * 0.16f, rgb[2] * gain + rim * 0.24f};
}

// fpsLitFragment: 32 moving point lights and one fixed highlight; fewer
// lights only to show what the last ones add.
Rgb litMaterial(Float3 normal, Float3 world, Rgb rgb, float time, int lights = 32) {
  Float3 n = normalize(normal);
  float gain = 0.018f;
  for (int i = 0; i < lights; ++i) {
    float f = static_cast<float>(i);
    Float3 P{std::sin(1.7f * f + 0.2f * time) * 5.2f, std::cos(2.3f * f) * 3.6f,
             std::sin(0.9f * f + 0.3f * time) * 5.2f - 2.0f};
    Float3 d = P - world;
    float dist2 = std::max(dot(d, d), 0.18f);
    float ndl = std::max(dot(n, normalize(d)), 0.0f);
    gain += ndl * (1.25f / dist2) + std::pow(ndl, 14.0f) * (0.12f / std::max(dist2, 0.6f));
  }
  Float3 H = normalize(normalize({0.35f, 0.90f, 0.45f}) + Float3{0, 0, 1});
  float highlight = std::pow(std::max(dot(n, H), 0.0f), 64.0f) * 0.22f;
  return {rgb[0] * gain + highlight, rgb[1] * gain + highlight, rgb[2] * gain + highlight};
}

// smoothstep as the scenes define it, also for falling edges.
float sceneSmoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// fpsParticleFragment at texture coordinate (u, v): colour and alpha.
std::array<float, 4> particleSprite(float u, float v, Rgb rgb) {
  float px = u - 0.5f, py = v - 0.5f;
  float d = std::sqrt(px * px + py * py);
  float angle = (px == 0 && py == 0) ? 0.0f : std::atan2(py, px);
  float alpha = sceneSmoothstep(0.5f, 0.035f, d);
  float core = sceneSmoothstep(0.24f, 0.0f, d);
  float noise =
      0.68f + 0.18f * std::sin(11 * angle + 31 * d) + 0.14f * std::cos(19 * angle - 47 * d);
  float gain = noise + 1.7f * core;
  return {rgb[0] * gain, rgb[1] * gain, rgb[2] * gain, alpha * (0.24f + 0.32f * noise)};
}

// A value as an 8-bit target stores it.
float unorm8(float value) { return std::round(std::clamp(value, 0.0f, 1.0f) * 255) / 255; }

Pixel toPixel(const float rgba[4]) {
  auto byte = [](float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
  };
  return {byte(rgba[2]), byte(rgba[1]), byte(rgba[0]), byte(rgba[3])};
}

// A ray through the centre of pixel (x, y), row 0 at the top, of a camera at
// `eye` looking at the origin, as the scenes' cameras look.
struct Ray {
  Float3 origin;
  Float3 direction;
};

Ray pixelRay(Float3 eye, uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  Float4x4 view = fpsLookAt(eye, {0, 0, 0}, {0, 1, 0});
  Float4x4 projection = fpsProjection(width, height);
  float nx = (x + 0.5f) / width * 2 - 1;
  float ny = 1 - (y + 0.5f) / height * 2;
  Float3 right{view[0], view[4], view[8]}, up{view[1], view[5], view[9]},
      back{view[2], view[6], view[10]};
  return {eye, normalize(right * (nx / projection[0]) + up * (ny / projection[5]) - back)};
}

Float4x4 viewProjectionFrom(Float3 eye, uint32_t width, uint32_t height) {
  return fpsProjection(width, height) * fpsLookAt(eye, {0, 0, 0}, {0, 1, 0});
}

// The unit cube turned about y by `angle`, then scaled by `scale` and moved
// to `centre`, as the cube vertex shader places an instance.
struct TurnedCube {
  Float3 centre;
  float scale;
  float angle;

  Float3 turn(Float3 v) const {
    float c = std::cos(angle), s = std::sin(angle);
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
  }
  Float3 unturn(Float3 v) const {
    float c = std::cos(angle), s = std::sin(angle);
    return {c * v.x - s * v.z, v.y, s * v.x + c * v.z};
  }

  struct Hit {
    Float3 world;
    Float3 normal;       // turned, as the shader's
    int face;            // 2 x axis + (1 for the positive side), in the cube's frame
    float edgeDistance;  // from the face's nearest edge, in the unit cube's measure
  };
  // Where the ray enters the cube grown by `grow` (in the unit cube's
  // measure); nothing when it misses.
  std::optional<Hit> enter(const Ray& ray, float grow = 0) const {
    Float3 o = unturn((ray.origin - centre) * (1 / scale));
    Float3 d = unturn(ray.direction * (1 / scale));
    const float h = 0.5f + grow;
    float near = -1e30f, far = 1e30f;
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
      float oa = component(o, a), da = component(d, a);
      if (da == 0) {
        if (std::abs(oa) > h) return std::nullopt;
        continue;
      }
      float t1 = (-h - oa) / da, t2 = (h - oa) / da;
      if (std::min(t1, t2) > near) {
        near = std::min(t1, t2);
        axis = a;
      }
      far = std::min(far, std::max(t1, t2));
    }
    if (axis < 0 || near > far || near <= 0) return std::nullopt;
    const float side = component(d, axis) > 0 ? -1.0f : 1.0f;
    Float3 local{axis == 0 ? side : 0, axis == 1 ? side : 0, axis == 2 ? side : 0};
    Float3 p = o + d * near;
    float edge = 1e30f;
    for (int b = 0; b < 3; ++b)
      if (b != axis) edge = std::min(edge, h - std::abs(component(p, b)));
    return Hit{ray.origin + ray.direction * near, turn(local), axis * 2 + (side > 0), edge};
  }
};

constexpr int kTopFace = 3;  // +y

class RasterScenesTest : public testing::RenderGpuTest {
 protected:
  void SetUp() override {
    RenderGpuTest::SetUp();
    if (HasFatalFailure()) return;
    RasterSceneSizes sizes{8, 8, 640, 8};
    auto made = RasterSceneContent::make(*device_, sizes);
    ASSERT_TRUE(made);
    content_ = std::move(*made);
  }

  // Renders one frame of `scene` into new targets and returns the pixels.
  std::vector<uint8_t> render(const RasterScene& scene, uint32_t width, uint32_t height,
                              const Float4x4& viewProjection, int64_t frame) {
    auto color = colorTarget(width, height);
    auto depth = depthTarget(width, height);
    auto cb = commandBuffer();
    if (!color || !depth || !cb) return {};
    encodeRasterFrame(*cb, scene, content_->depthState(), color, depth, viewProjection, frame);
    EXPECT_EQ(run(*cb), gpu::CommandBuffer::Status::completed) << cb->error();
    return pixels(color);
  }

  using CubeShade = std::function<Rgb(const TurnedCube::Hit& hit, float time)>;

  // Draws `scene` with `cube` of colour `rgb` as its only instance at frame
  // `frame`, seen from `eye`, and compares the image with the CPU's: where
  // a pixel's ray meets a face a little inside its edges, `shade` of the
  // face; where it misses the cube by as much, the clear colour; pixels on
  // the edges are left out. Returns how many pixels of each face matched.
  std::array<int, 6> compareCube(int sceneIndex, Float3 eye, const TurnedCube& cube, Rgb rgb,
                                 int64_t frame, const CubeShade& shade) {
    constexpr uint32_t kWidth = 160, kHeight = 90;
    constexpr float kEdge = 0.03f;  // about a pixel of the cube's faces here
    constexpr int kTolerance = 2;
    std::array<int, 6> matched{};
    const float k = cube.scale;
    FPSInstance instance{
        {k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, cube.centre.x, cube.centre.y, cube.centre.z, 1},
        {rgb[0], rgb[1], rgb[2], 1}};
    auto instances = device_->newBuffer(&instance, sizeof(instance), gpu::StorageMode::shared);
    EXPECT_TRUE(instances);
    if (!instances) return matched;
    RasterScene scene = content_->scene(sceneIndex);
    scene.instanceBuffer = *instances;
    scene.instances = 1;
    scene.drawCalls = 1;
    auto image = render(scene, kWidth, kHeight, viewProjectionFrom(eye, kWidth, kHeight), frame);
    EXPECT_FALSE(image.empty());
    if (image.empty()) return matched;

    const float time = static_cast<float>(frame) * 0.016f;
    int mismatches = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        Ray ray = pixelRay(eye, kWidth, kHeight, x, y);
        Pixel want = kClear;
        auto hit = cube.enter(ray);
        if (hit) {
          if (hit->edgeDistance < kEdge) continue;
          Rgb c = shade(*hit, time);
          const float rgba[4] = {c[0], c[1], c[2], 1};
          want = toPixel(rgba);
        } else if (cube.enter(ray, kEdge)) {
          continue;
        }
        Pixel got = at(image, kWidth, x, y);
        bool same = true;
        for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - want[c]) <= kTolerance;
        if (!same && ++mismatches <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " (face " << (hit ? hit->face : -1)
                        << "): BGRA " << +got[0] << " " << +got[1] << " " << +got[2] << " "
                        << +got[3] << ", want " << +want[0] << " " << +want[1] << " " << +want[2]
                        << " " << +want[3];
        if (same && hit) ++matched[size_t(hit->face)];
      }
    EXPECT_EQ(mismatches, 0);
    return matched;
  }

  std::optional<RasterSceneContent> content_;
};

// One Overdraw layer's colour at texture coordinate (u, v), as the fragment
// shader computes it, before the target clamps it.
std::array<float, 4> overdrawLayer(int layer, float time, float u, float v) {
  float f = static_cast<float>(layer);
  float tint[3] = {0.5f + 0.5f * std::sin(1.3f * f + time), 0.5f + 0.5f * std::sin(2.1f * f + 1.0f),
                   0.5f + 0.5f * std::sin(0.7f * f + 2.0f)};
  float px = u * 2 - 1, py = v * 2 - 1;
  float pattern = 0.5f + 0.5f * std::sin(56.0f * u) * std::cos(44.0f * v);
  for (int i = 1; i <= 7; ++i) {
    float k = static_cast<float>(i);
    float wave = std::sin((px * 2.3f * k + py * 1.7f * k) * 7.0f + u * k);
    pattern += 0.055f * wave;
    float t = 0.045f * k * (0.5f + 0.5f * wave);
    float rotated[3] = {tint[1], tint[2], tint[0]};
    for (int c = 0; c < 3; ++c) tint[c] = tint[c] + (rotated[c] - tint[c]) * t;
  }
  float shade = 0.52f + 0.48f * pattern;
  return {tint[0] * shade, tint[1] * shade, tint[2] * shade, 0.10f};
}

// 640 blended layers over the clear colour, the target rounding to 8 bits
// after each layer.
Pixel overdrawReference(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float time) {
  float dst[4] = {unorm8(0.02f), unorm8(0.03f), unorm8(0.05f), 1};
  // The layer's clip space keeps y up, so the first row has v near 1.
  float u = (x + 0.5f) / width, v = 1 - (y + 0.5f) / height;
  for (int layer = 0; layer < 640; ++layer) {
    auto src = overdrawLayer(layer, time, u, v);
    for (float& c : src) c = std::clamp(c, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) dst[c] = unorm8(src[c] * src[3] + dst[c] * (1 - src[3]));
    dst[3] = unorm8(src[3] + dst[3] * (1 - src[3]));
  }
  return toPixel(dst);
}

// Every pixel within 4 steps: the device's blender rounds each layer its own
// way, and at an alpha of 0.1 a bias of half a step per layer settles at a
// few steps.
TEST_F(RasterScenesTest, OverdrawPixelsMatchACpuBlendOfTheLayers) {
  constexpr uint32_t kWidth = 40, kHeight = 24;
  const int64_t frame = 5;
  auto image = render(content_->scene(1), kWidth, kHeight, fpsCameras(kWidth, kHeight).main, frame);
  ASSERT_FALSE(image.empty());
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      Pixel got = at(image, kWidth, x, y);
      Pixel want = overdrawReference(x, y, kWidth, kHeight, frame * 0.016f);
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(got[c], want[c], 4) << "pixel " << x << "," << y << " channel " << c;
    }
}

// Instancing's material on a turned cube, seen from above so that its top
// face, where the specular lobes show, fills a good part of the image; at
// frame 200 the cube has turned by 64 degrees.
TEST_F(RasterScenesTest, InstancingShadesATurnedCubeAsTheCpuDoes) {
  const int64_t frame = 200;
  TurnedCube cube{{0, -1, 0}, 5, frame * 0.016f * 0.35f};
  Rgb white{1, 1, 1};
  auto matched =
      compareCube(0, {0, 10, 10}, cube, white, frame, [&](const TurnedCube::Hit& hit, float time) {
        return cubeMaterial(hit.normal, white, time);
      });
  EXPECT_GT(matched[kTopFace], 400);
  int sides = 0;
  for (int face = 0; face < 6; ++face)
    if (face != kTopFace && matched[size_t(face)] > 50) ++sides;
  EXPECT_EQ(sides, 2) << "two turned side faces in view";
}

// Lighting's 32 moving lights on a turned cube, whose faces lie where the
// lights pass, at frame 950, when the last light sits low in front of the
// cube's face towards the camera: without it a few hundred of that face's
// pixels would be darker by more than the tolerance.
TEST_F(RasterScenesTest, LightingShadesACubeByAllItsLightsAsTheCpuDoes) {
  const int64_t frame = 950;
  TurnedCube cube{{0, 0, 0}, 4, frame * 0.016f * 0.35f};
  Rgb dim{0.30f, 0.22f, 0.15f};
  int lastLightShows = 0;
  auto matched =
      compareCube(2, {-5, 5, 11}, cube, dim, frame, [&](const TurnedCube::Hit& hit, float time) {
        Rgb all = litMaterial(hit.normal, hit.world, dim, time);
        Rgb allButLast = litMaterial(hit.normal, hit.world, dim, time, 31);
        const float a[4] = {all[0], all[1], all[2], 1},
                    b[4] = {allButLast[0], allButLast[1], allButLast[2], 1};
        Pixel with = toPixel(a), without = toPixel(b);
        int apart = 0;
        for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(with[c] - without[c]));
        lastLightShows += apart > 4;
        return all;
      });
  int faces = 0;
  for (int count : matched) faces += count > 100;
  EXPECT_EQ(faces, 3);
  EXPECT_GT(lastLightShows, 200) << "the 32nd light reaches a face in view";
}

// Particles add up: two overlapping sprites over the clear colour, seen head
// on, each pixel the sum of what both add (an "over" blend darkens the
// first where the second covers it).
TEST_F(RasterScenesTest, ParticlesAddUpAsTheCpuAddsThem) {
  constexpr uint32_t kWidth = 96, kHeight = 54;
  const Float3 eye{0, 0, 9};
  std::array<FPSParticle, 2> sprites{{{{-0.6f, 0.2f, 0, 2.2f}, {0.30f, 0.12f, 0.05f, 1}},
                                      {{0.7f, -0.3f, 0.5f, 2.0f}, {0.05f, 0.15f, 0.28f, 1}}}};
  auto buffer = device_->newBuffer(sprites.data(), sizeof(sprites), gpu::StorageMode::shared);
  ASSERT_TRUE(buffer);
  RasterScene scene = content_->scene(3);
  scene.vertexBuffer = *buffer;
  scene.instances = 2;
  scene.drawCalls = 1;
  auto image = render(scene, kWidth, kHeight, viewProjectionFrom(eye, kWidth, kHeight), 0);
  ASSERT_FALSE(image.empty());

  int overlapping = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      Ray ray = pixelRay(eye, kWidth, kHeight, x, y);
      float dst[4] = {unorm8(0.02f), unorm8(0.03f), unorm8(0.05f), 1};
      int covering = 0;
      for (const FPSParticle& p : sprites) {
        float t = (p.posSize[2] - ray.origin.z) / ray.direction.z;
        Float3 onPlane = ray.origin + ray.direction * t;
        float u = ((onPlane.x - p.posSize[0]) / p.posSize[3]) * 0.5f + 0.5f;
        float v = ((onPlane.y - p.posSize[1]) / p.posSize[3]) * 0.5f + 0.5f;
        auto src = particleSprite(u, v, {p.color[0], p.color[1], p.color[2]});
        for (float& c : src) c = std::clamp(c, 0.0f, 1.0f);
        if (src[3] > 0.05f) ++covering;
        for (int c = 0; c < 3; ++c) dst[c] = unorm8(src[c] * src[3] + dst[c]);
        dst[3] = unorm8(src[3] + dst[3]);
      }
      overlapping += covering == 2;
      Pixel got = at(image, kWidth, x, y);
      Pixel want = toPixel(dst);
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(got[c], want[c], 2) << "pixel " << x << "," << y << " channel " << c;
    }
  EXPECT_GT(overlapping, 100);
}

// A cube placed right of and above the origin lands right of and above the
// image's centre: the matrices, the clip space and the rows agree.
TEST_F(RasterScenesTest, ADrawnCubeLandsWhereItsCameraSeesIt) {
  constexpr uint32_t kWidth = 96, kHeight = 54;
  FPSInstance instance{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 0, 1}, {1, 0, 0, 1}};
  auto instances = device_->newBuffer(&instance, sizeof(instance), gpu::StorageMode::shared);
  ASSERT_TRUE(instances);
  RasterScene scene = content_->scene(0);
  scene.instanceBuffer = *instances;
  scene.instances = 1;
  scene.drawCalls = 1;
  Float4x4 viewProjection = fpsCameras(kWidth, kHeight).main;
  auto image = render(scene, kWidth, kHeight, viewProjection, 0);
  ASSERT_FALSE(image.empty());

  const float p[4] = {3, 4, 0, 1};
  float clip[4] = {};
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k) clip[row] += viewProjection[k * 4 + row] * p[k];
  float ndcX = clip[0] / clip[3], ndcY = clip[1] / clip[3];
  ASSERT_GT(ndcX, 0.1f);
  ASSERT_GT(ndcY, 0.1f);
  auto x = static_cast<uint32_t>((ndcX * 0.5f + 0.5f) * kWidth);
  auto y = static_cast<uint32_t>((1 - (ndcY * 0.5f + 0.5f)) * kHeight);
  Pixel cube = at(image, kWidth, x, y);
  EXPECT_GT(cube[2], 60) << "the red cube at " << x << "," << y;
  EXPECT_GT(cube[2], cube[1]);
  EXPECT_EQ(at(image, kWidth, kWidth - 1 - x, y), kClear) << "nothing mirrored left";
  EXPECT_EQ(at(image, kWidth, x, kHeight - 1 - y), kClear) << "nothing mirrored down";
}

}  // namespace
}  // namespace ostvale::render
