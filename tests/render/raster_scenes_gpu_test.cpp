#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/raster_scenes.h"
#include "tests/render/render_gpu_support.h"

namespace ostvale::render {
namespace {

using testing::Pixel;

constexpr Pixel kClear = {13, 8, 5, 255};  // (0.02, 0.03, 0.05, 1) as BGRA8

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
  auto unorm = [](float value) { return std::round(std::clamp(value, 0.0f, 1.0f) * 255) / 255; };
  float dst[4] = {unorm(0.02f), unorm(0.03f), unorm(0.05f), 1};
  // The layer's clip space keeps y up, so the first row has v near 1.
  float u = (x + 0.5f) / width, v = 1 - (y + 0.5f) / height;
  for (int layer = 0; layer < 640; ++layer) {
    auto src = overdrawLayer(layer, time, u, v);
    for (float& c : src) c = std::clamp(c, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) dst[c] = unorm(src[c] * src[3] + dst[c] * (1 - src[3]));
    dst[3] = unorm(src[3] + dst[3] * (1 - src[3]));
  }
  auto byte = [](float value) { return static_cast<uint8_t>(std::lround(value * 255)); };
  return {byte(dst[2]), byte(dst[1]), byte(dst[0]), byte(dst[3])};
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
