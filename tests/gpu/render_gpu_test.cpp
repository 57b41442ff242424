#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/command.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"
#include "gpu/texture.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

// A rectangle across the whole width between yMin and yMax in clip space, at
// one depth and in one colour; a fragment function that samples texture 0.
constexpr const char* kShaders = R"(#version 460
#ifdef VERTEX_band
layout(push_constant) uniform Arguments {
  layout(offset = 16) vec4 color;  // 2
  float depth;
  float yMin;
  float yMax;
} args;
layout(location = 0) out vec4 color;
layout(location = 1) out vec2 uv;
void main() {
  const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
  vec2 c = corners[gl_VertexIndex];
  gl_Position = vec4(c.x * 2.0 - 1.0, mix(args.yMin, args.yMax, c.y), args.depth, 1.0);
  color = args.color;
  uv = vec2(c.x, 1.0 - c.y);
}
#endif

#ifdef FRAGMENT_flat
layout(location = 0) in vec4 color;
layout(location = 0) out vec4 target;
void main() { target = color; }
#endif

#ifdef FRAGMENT_sampled
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 16) uniform sampler linearSampler;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 target;
void main() { target = texture(sampler2D(source, linearSampler), uv); }
#endif

#ifdef COMPUTE_fill
layout(local_size_x_id = 0) in;
layout(set = 0, binding = 8) uniform writeonly image2D image;  // texture 0, written
layout(push_constant) uniform Arguments {
  layout(offset = 16) vec4 color;  // 2
  layout(offset = 120) uint threadsPerGrid;
} args;
void main() {
  uint gid = gl_GlobalInvocationID.x;
  if (gid >= args.threadsPerGrid) return;
  uint width = uint(imageSize(image).x);
  imageStore(image, ivec2(gid % width, gid / width), args.color);
}
#endif
)";

struct Band {
  std::array<float, 4> color;
  float depth;
  float yMin;
  float yMax;
};

constexpr uint32_t kSize = 32;

class RenderTest : public testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    auto library = device_->newLibrary(kShaders);
    ASSERT_TRUE(library) << library.error();
    library_ = *library;
    queue_ = *device_->newCommandQueue();
  }

  std::shared_ptr<RenderPipeline> pipeline(const char* fragment, PixelFormat color,
                                           std::optional<BlendState> blending = std::nullopt,
                                           std::optional<PixelFormat> depth = std::nullopt) {
    RenderPipelineDescriptor d{*library_->newFunction("band"), *library_->newFunction(fragment),
                               color, blending, depth};
    auto made = device_->newRenderPipeline(d);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  std::shared_ptr<Texture> texture(PixelFormat format, uint32_t usage, uint32_t size = kSize) {
    auto made = device_->newTexture({format, size, size, usage});
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  // Draws `bands` in order into a cleared target and returns its pixels.
  std::vector<uint8_t> draw(const std::shared_ptr<RenderPipeline>& pipeline,
                            const std::shared_ptr<Texture>& color, const std::vector<Band>& bands,
                            std::shared_ptr<Texture> depth = nullptr,
                            std::optional<DepthStencilState> depthState = std::nullopt,
                            std::shared_ptr<Texture> source = nullptr) {
    RenderPassDescriptor pass;
    pass.color = {color, LoadAction::clear, StoreAction::store, {0, 0, 0, 1}};
    if (depth) pass.depth = DepthAttachment{depth, LoadAction::clear, StoreAction::dontCare, 1.0f};
    auto commandBuffer = queue_->commandBuffer();
    auto encoder = commandBuffer->renderCommandEncoder(pass);
    encoder.setRenderPipelineState(pipeline);
    if (depthState) encoder.setDepthStencilState(*depthState);
    if (source) {
      encoder.setFragmentTexture(source, 0);
      encoder.setFragmentSamplerState(*device_->newLinearSampler(), 0);
    }
    for (const Band& band : bands) {
      encoder.setVertexBytes(&band, sizeof(band), 2);
      encoder.drawPrimitives(0, 6);
    }
    encoder.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), CommandBuffer::Status::completed) << commandBuffer->error();
    return pixels(color);
  }

  static std::vector<uint8_t> pixels(const std::shared_ptr<Texture>& texture) {
    std::vector<uint8_t> bytes(size_t{texture->width()} * texture->height() * 4);
    auto read = texture->getBytes(bytes.data(), texture->width() * 4, 0, 0, texture->width(),
                                  texture->height());
    EXPECT_TRUE(read) << read.error();
    return bytes;
  }

  static std::array<uint8_t, 4> at(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y,
                                   uint32_t width = kSize) {
    size_t i = (size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }

  std::shared_ptr<Library> library_;
  std::shared_ptr<CommandQueue> queue_;
};

using Pixel = std::array<uint8_t, 4>;

// Clip space keeps y up: a band over the upper half fills the first rows of
// the image. The colour lands in the byte order of the target's format.
TEST_F(RenderTest, UpperHalfBandInBothColourFormats) {
  struct Case {
    PixelFormat format;
    Pixel red;
  };
  for (Case c : {Case{PixelFormat::bgra8Unorm, {0, 0, 255, 255}},
                 Case{PixelFormat::rgba8Unorm, {255, 0, 0, 255}}}) {
    auto target = texture(c.format, TextureUsage::renderTarget);
    auto flat = pipeline("flat", c.format);
    ASSERT_TRUE(target && flat);
    auto image = draw(flat, target, {Band{{1, 0, 0, 1}, 0.5f, 0.0f, 1.0f}});
    EXPECT_EQ(at(image, 5, 0), c.red);
    EXPECT_EQ(at(image, 5, kSize / 2 - 1), c.red);
    EXPECT_EQ(at(image, 5, kSize / 2), (Pixel{0, 0, 0, 255}))
        << "the lower half keeps the clear colour";
    EXPECT_EQ(at(image, 5, kSize - 1), (Pixel{0, 0, 0, 255}));
  }
}

TEST_F(RenderTest, DepthTestKeepsTheNearerBand) {
  auto target = texture(PixelFormat::rgba8Unorm, TextureUsage::renderTarget);
  auto depth = texture(PixelFormat::depth32Float, TextureUsage::renderTarget);
  auto flat = pipeline("flat", PixelFormat::rgba8Unorm, std::nullopt, PixelFormat::depth32Float);
  ASSERT_TRUE(target && depth && flat);
  std::vector<Band> nearThenFar = {Band{{1, 0, 0, 1}, 0.2f, -1, 1},
                                   Band{{0, 1, 0, 1}, 0.8f, -1, 1}};
  auto tested =
      draw(flat, target, nearThenFar, depth, DepthStencilState{CompareFunction::less, true});
  EXPECT_EQ(at(tested, 10, 10), (Pixel{255, 0, 0, 255}));
  auto untested = draw(flat, target, nearThenFar, depth);
  EXPECT_EQ(at(untested, 10, 10), (Pixel{0, 255, 0, 255}))
      << "without a depth state the last draw wins";
}

TEST_F(RenderTest, SourceAlphaBlending) {
  BlendState over{BlendOperation::add, BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha,
                  BlendOperation::add, BlendFactor::one,         BlendFactor::oneMinusSourceAlpha};
  auto target = texture(PixelFormat::bgra8Unorm, TextureUsage::renderTarget);
  auto blended = pipeline("flat", PixelFormat::bgra8Unorm, over);
  ASSERT_TRUE(target && blended);
  auto image = draw(blended, target, {Band{{1, 0, 0, 0.5f}, 0.5f, -1, 1}});
  Pixel p = at(image, 3, 3);
  EXPECT_NEAR(p[2], 128, 1) << "red: 1 x 0.5 over black";
  EXPECT_EQ(p[3], 255) << "alpha: 0.5 + 1 x (1 - 0.5)";
}

// A kernel writes a texture, the texture reads back as written, and a render
// pass samples it through a linear sampler.
TEST_F(RenderTest, WrittenTextureReadsBackAndSamples) {
  auto source =
      texture(PixelFormat::rgba8Unorm, TextureUsage::shaderRead | TextureUsage::shaderWrite, 8);
  auto fillFunction = library_->newFunction("fill");
  ASSERT_TRUE(source && fillFunction);
  auto fill = device_->newComputePipeline(*fillFunction);
  ASSERT_TRUE(fill) << fill.error();
  const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  auto commandBuffer = queue_->commandBuffer();
  auto encoder = commandBuffer->computeCommandEncoder();
  encoder.setComputePipelineState(*fill);
  encoder.setTexture(source, 0);
  encoder.setBytes(color, sizeof(color), 2);
  encoder.dispatchThreads(64, 64);
  encoder.endEncoding();
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  ASSERT_EQ(commandBuffer->status(), CommandBuffer::Status::completed) << commandBuffer->error();
  const Pixel expected{51, 102, 153, 255};
  auto written = pixels(source);
  EXPECT_EQ(at(written, 0, 0, 8), expected);
  EXPECT_EQ(at(written, 7, 7, 8), expected);

  auto target = texture(PixelFormat::bgra8Unorm, TextureUsage::renderTarget);
  auto sampled = pipeline("sampled", PixelFormat::bgra8Unorm);
  ASSERT_TRUE(target && sampled);
  auto image =
      draw(sampled, target, {Band{{0, 0, 0, 0}, 0.5f, -1, 1}}, nullptr, std::nullopt, source);
  EXPECT_EQ(at(image, 16, 16), (Pixel{153, 102, 51, 255})) << "BGRA order of the sampled colour";
}

TEST_F(RenderTest, ReadbackChecksItsRegion) {
  auto target = texture(PixelFormat::rgba8Unorm, TextureUsage::renderTarget);
  ASSERT_TRUE(target);
  std::vector<uint8_t> bytes(kSize * kSize * 4);
  EXPECT_FALSE(target->getBytes(bytes.data(), kSize * 4, 1, 0, kSize, 1)) << "one column too wide";
  EXPECT_FALSE(target->getBytes(bytes.data(), 4, 0, 0, 2, 1)) << "row pitch shorter than a row";
  EXPECT_TRUE(target->getBytes(bytes.data(), kSize * 4, 0, 0, kSize, kSize));
}

// A pipeline made for other attachments would be undefined behaviour in the
// driver; the command buffer fails instead and nothing is submitted.
TEST_F(RenderTest, PipelineForOtherAttachmentsFailsTheCommandBuffer) {
  auto target = texture(PixelFormat::bgra8Unorm, TextureUsage::renderTarget);
  auto depth = texture(PixelFormat::depth32Float, TextureUsage::renderTarget);
  auto rgba = pipeline("flat", PixelFormat::rgba8Unorm);
  auto withDepth =
      pipeline("flat", PixelFormat::bgra8Unorm, std::nullopt, PixelFormat::depth32Float);
  ASSERT_TRUE(target && depth && rgba && withDepth);
  for (const auto& wrong : {rgba, withDepth}) {
    RenderPassDescriptor pass;
    pass.color.texture = target;
    auto commandBuffer = queue_->commandBuffer();
    auto encoder = commandBuffer->renderCommandEncoder(pass);
    encoder.setRenderPipelineState(wrong);
    Band band{{1, 1, 1, 1}, 0.5f, -1, 1};
    encoder.setVertexBytes(&band, sizeof(band), 2);
    encoder.drawPrimitives(0, 6);
    encoder.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), CommandBuffer::Status::error);
    EXPECT_FALSE(commandBuffer->error().empty());
  }
}

TEST_F(RenderTest, PipelineNeedsFunctionsOfTheRightStage) {
  RenderPipelineDescriptor swapped{*library_->newFunction("flat"), *library_->newFunction("band"),
                                   PixelFormat::bgra8Unorm, std::nullopt, std::nullopt};
  EXPECT_FALSE(device_->newRenderPipeline(swapped));
  EXPECT_FALSE(device_->newComputePipeline(*library_->newFunction("band")));
}

}  // namespace
}  // namespace ostvale::gpu
