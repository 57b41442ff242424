/*
 * Draws coloured bands into small textures and reads the pixels back. The checks cover clip-space
 * orientation, the byte order of the colour formats, depth testing, blending, and sampling a
 * texture that a compute kernel wrote. Further tests check that mismatched pipelines or
 * overlapping render encoders fail the command buffer with a message. RenderTest adds to GpuTest a
 * library compiled from kShaders in SetUp, plus helpers that build pipelines and targets. Its draw
 * helper records one cleared pass, commits, waits and returns the colour target's bytes. Only
 * colour targets are read back, since depth textures are made private.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/texture.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

// A rectangle across the whole width between yMin and yMax in clip space, at
// one depth and in one colour; a fragment function that samples texture 0.
constexpr const char* kShaders = R"(#version 460
#include "grid.glsl"

#ifdef VERTEX_band
struct Band {
  vec4 color;
  float depth;
  float yMin;
  float yMax;
};
BYTES(2, Band, band)
layout(location = 0) out vec4 color;
layout(location = 1) out vec2 uv;
void main() {
  const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
  vec2 c = corners[gl_VertexIndex];
  gl_Position = vec4(c.x * 2.0 - 1.0, mix(band.yMin, band.yMax, c.y), band.depth, 1.0);
  color = band.color;
  uv = vec2(c.x, 1.0 - c.y);
}
#endif

#ifdef FRAGMENT_flat
layout(location = 0) in vec4 color;
layout(location = 0) out vec4 target;
void main() { target = color; }
#endif

#ifdef FRAGMENT_sampled
TEXTURE(0, source)
SAMPLER(0, linearSampler)
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 target;
void main() { target = texture(sampler2D(source, linearSampler), uv); }
#endif

#ifdef COMPUTE_fill
WRITE_TEXTURE(0, image)
BYTES(2, vec4, color)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  imageStore(image, ivec2(threadPositionInGrid().xy), color);
}
#endif
)";

// Mirrors the shader's Band field for field: four colour floats, then depth, yMin and yMax. That
// is 28 bytes, passed as vertex bytes at index 2 to match BYTES(2, Band, band).
struct Band {
  std::array<float, 4> color;
  float depth;
  float yMin;
  float yMax;
};

// Side length of most targets in pixels. at() assumes this width unless it is given another.
constexpr uint32_t kSize = 32;

class RenderTest : public testing::GpuTest {
 protected:
  // An ASSERT in the base SetUp only returns from that function. Checking HasFatalFailure stops us
  // from using a null device_ when no device was found.
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    auto library = device_->newLibrary(kShaders);
    ASSERT_TRUE(library) << library.error();
    library_ = *library;
  }

  // The vertex function is always "band", and the fragment function is picked by name. The colour
  // and optional depth formats must match the attachments of the pass the pipeline is used in, or
  // the command buffer fails, as a later test shows.
  std::shared_ptr<RenderPipeline> pipeline(const char* fragment, PixelFormat color,
                                           std::optional<BlendState> blending = std::nullopt,
                                           std::optional<PixelFormat> depth = std::nullopt) {
    RenderPipelineDescriptor d{*library_->newFunction("band"), *library_->newFunction(fragment),
                               color, blending, depth};
    auto made = device_->newRenderPipeline(d);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  // Colour targets are shared, so the tests read their pixels directly.
  std::shared_ptr<Texture> texture(PixelFormat format, uint32_t usage, uint32_t size = kSize) {
    // depth32Float is the only format made private. Every other format is shared, so pixels() can
    // read it directly.
    auto mode =
        format == PixelFormat::depth32Float ? StorageMode::privateStorage : StorageMode::shared;
    auto made = device_->newTexture({format, size, size, usage, mode});
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  // Draws `bands` in order into a cleared target and returns its pixels.
  std::vector<uint8_t> draw(const std::shared_ptr<RenderPipeline>& pipeline,
                            const std::shared_ptr<Texture>& color, const std::vector<Band>& bands,
                            std::shared_ptr<Texture> depth = nullptr,
                            std::optional<DepthStencilState> depthState = std::nullopt,
                            std::shared_ptr<Texture> source = nullptr) {
    // Each call clears the colour target to opaque black. The depth attachment, when present, is
    // cleared to 1.0 and not stored, so every draw starts from a fresh target.
    RenderPassDescriptor pass;
    pass.color = {color, LoadAction::clear, StoreAction::store, {0, 0, 0, 1}};
    if (depth) pass.depth = DepthAttachment{depth, LoadAction::clear, StoreAction::dontCare, 1.0f};
    auto cb = commandBuffer();
    auto encoder = cb->renderCommandEncoder(pass);
    encoder.setRenderPipelineState(pipeline);
    if (depthState) encoder.setDepthStencilState(*depthState);
    if (source) {
      encoder.setFragmentTexture(source, 0);
      // The sampler goes into slot 0, which matches SAMPLER(0, linearSampler) in the "sampled"
      // fragment function.
      encoder.setFragmentSamplerState(
          *device_->newSamplerState({SamplerFilter::linear, SamplerFilter::linear}), 0);
    }
    // Each band needs its own vertex bytes before its draw. Its six vertices index the corners
    // table in the vertex function, forming two triangles over the rectangle.
    for (const Band& band : bands) {
      encoder.setVertexBytes(&band, sizeof(band), 2);
      encoder.drawPrimitives(0, 6);
    }
    encoder.endEncoding();
    EXPECT_EQ(run(*cb), CommandBuffer::Status::completed) << cb->error();
    return pixels(color);
  }

  static std::vector<uint8_t> pixels(const std::shared_ptr<Texture>& texture) {
    // Four bytes per pixel, with rows packed tightly at width * 4 bytes, so the whole image is
    // width * height * 4 bytes.
    std::vector<uint8_t> bytes(size_t{texture->width()} * texture->height() * 4);
    auto read = texture->getBytes(bytes.data(), texture->width() * 4,
                                  {0, 0, texture->width(), texture->height()});
    EXPECT_TRUE(read) << read.error();
    return bytes;
  }

  static std::array<uint8_t, 4> at(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y,
                                   uint32_t width = kSize) {
    // For example, pixel (5, 16) in a 32-wide image starts at byte (16 * 32 + 5) * 4 = 2068.
    size_t i = (size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }

  std::shared_ptr<Library> library_;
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
    // The band spans clip y from 0 to 1, which is the upper half. In a 32-pixel target that is
    // rows 0 to 15.
    auto image = draw(flat, target, {Band{{1, 0, 0, 1}, 0.5f, 0.0f, 1.0f}});
    EXPECT_EQ(at(image, 5, 0), c.red);
    // Row 15 is the last row inside the band, and row 16 the first row outside it.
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
  // Both bands cover the whole target. With CompareFunction::less the red band at depth 0.2 is
  // written first, so the green fragments at 0.8 fail the test and are discarded.
  std::vector<Band> nearThenFar = {Band{{1, 0, 0, 1}, 0.2f, -1, 1},
                                   Band{{0, 1, 0, 1}, 0.8f, -1, 1}};
  auto tested =
      draw(flat, target, nearThenFar, depth, DepthStencilState{CompareFunction::less, true});
  EXPECT_EQ(at(tested, 10, 10), (Pixel{255, 0, 0, 255}));
  // The depth attachment is still present here, but no depth state is set. Both draws pass, in
  // order.
  auto untested = draw(flat, target, nearThenFar, depth);
  EXPECT_EQ(at(untested, 10, 10), (Pixel{0, 255, 0, 255}))
      << "without a depth state the last draw wins";
}

TEST_F(RenderTest, SourceAlphaBlending) {
  // The first three fields blend the colour and the last three blend alpha: operation, source
  // factor, destination factor.
  BlendState over{BlendOperation::add, BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha,
                  BlendOperation::add, BlendFactor::one,         BlendFactor::oneMinusSourceAlpha};
  auto target = texture(PixelFormat::bgra8Unorm, TextureUsage::renderTarget);
  auto blended = pipeline("flat", PixelFormat::bgra8Unorm, over);
  ASSERT_TRUE(target && blended);
  auto image = draw(blended, target, {Band{{1, 0, 0, 0.5f}, 0.5f, -1, 1}});
  Pixel p = at(image, 3, 3);
  // 1 * 0.5 + 0 * (1 - 0.5) = 0.5, which is 127.5 in eight bits. That is why the check allows a
  // tolerance of 1.
  EXPECT_NEAR(p[2], 128, 1) << "red: 1 x 0.5 over black";
  EXPECT_EQ(p[3], 255) << "alpha: 0.5 + 1 x (1 - 0.5)";
}

// A kernel writes a texture over a 2-D grid, the texture reads back as
// written, and a render pass samples it through a linear sampler.
TEST_F(RenderTest, WrittenTextureReadsBackAndSamples) {
  // 8 by 8 pixels, usable both as a storage image the kernel writes and as a sampled texture in
  // the pass.
  auto source =
      texture(PixelFormat::rgba8Unorm, TextureUsage::shaderRead | TextureUsage::shaderWrite, 8);
  auto fillFunction = library_->newFunction("fill");
  ASSERT_TRUE(source && fillFunction);
  auto fill = device_->newComputePipeline(*fillFunction);
  ASSERT_TRUE(fill) << fill.error();
  const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  auto cb = runCompute([&](ComputeCommandEncoder& encoder) {
    encoder.setComputePipelineState(*fill);
    encoder.setTexture(source, 0);
    encoder.setBytes(color, sizeof(color), 2);
    // 8 x 8 threads in threadgroups of 4 x 4 means 2 x 2 threadgroups. Each thread writes its own
    // pixel, so the whole texture gets the colour.
    encoder.dispatchThreads(Size{8, 8, 1}, Size{4, 4, 1});
  });
  ASSERT_EQ(cb->status(), CommandBuffer::Status::completed) << cb->error();
  // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153.
  const Pixel expected{51, 102, 153, 255};
  auto written = pixels(source);
  EXPECT_EQ(at(written, 0, 0, 8), expected);
  EXPECT_EQ(at(written, 7, 7, 8), expected);

  auto target = texture(PixelFormat::bgra8Unorm, TextureUsage::renderTarget);
  auto sampled = pipeline("sampled", PixelFormat::bgra8Unorm);
  ASSERT_TRUE(target && sampled);
  // The "sampled" fragment function ignores the band colour. The band covers the whole target, and
  // the source's single colour comes out the same at any uv, even with linear filtering.
  auto image =
      draw(sampled, target, {Band{{0, 0, 0, 0}, 0.5f, -1, 1}}, nullptr, std::nullopt, source);
  EXPECT_EQ(at(image, 16, 16), (Pixel{153, 102, 51, 255})) << "BGRA order of the sampled colour";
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
  // One pipeline was made for an rgba8 target, though the target is bgra8. The other expects a
  // depth attachment that the pass does not have. Both must make the command buffer fail.
  for (const auto& wrong : {rgba, withDepth}) {
    RenderPassDescriptor pass;
    // Only the colour texture is set, and the other attachment fields keep their defaults. In
    // particular there is no depth attachment.
    pass.color.texture = target;
    auto cb = commandBuffer();
    auto encoder = cb->renderCommandEncoder(pass);
    encoder.setRenderPipelineState(wrong);
    Band band{{1, 1, 1, 1}, 0.5f, -1, 1};
    encoder.setVertexBytes(&band, sizeof(band), 2);
    encoder.drawPrimitives(0, 6);
    encoder.endEncoding();
    // The failure is reported through the command buffer's status and error, not when the encoder
    // is used.
    EXPECT_EQ(run(*cb), CommandBuffer::Status::error);
    EXPECT_NE(cb->error().find("attachment formats"), std::string::npos) << cb->error();
  }
}

TEST_F(RenderTest, PipelineNeedsFunctionsOfTheRightStage) {
  // The fragment function is passed as the vertex function and the vertex function as the fragment
  // function. Making the pipeline has to fail.
  RenderPipelineDescriptor swapped{*library_->newFunction("flat"), *library_->newFunction("band"),
                                   PixelFormat::bgra8Unorm, std::nullopt, std::nullopt};
  EXPECT_FALSE(device_->newRenderPipeline(swapped));
  // A vertex function cannot make a compute pipeline.
  EXPECT_FALSE(device_->newComputePipeline(*library_->newFunction("band")));
}

// A second render encoder opened while one is open fails the command buffer
// and records nothing more: no render pass inside a render pass, which the
// validation layer would report.
TEST_F(RenderTest, SecondRenderEncoderStopsTheRecording) {
  auto target = texture(PixelFormat::bgra8Unorm, TextureUsage::renderTarget);
  auto flat = pipeline("flat", PixelFormat::bgra8Unorm);
  ASSERT_TRUE(target && flat);
  RenderPassDescriptor pass;
  pass.color.texture = target;
  auto cb = commandBuffer();
  auto first = cb->renderCommandEncoder(pass);
  ASSERT_TRUE(first);
  // Opening a second encoder while the first is still open gives an encoder that tests false.
  auto second = cb->renderCommandEncoder(pass);
  EXPECT_FALSE(second);
  Band band{{1, 1, 1, 1}, 0.5f, -1, 1};
  // Both encoders, the failed one included, are still used and ended. The command buffer then
  // reports an error when it runs, rather than recording a pass inside a pass.
  for (RenderCommandEncoder* encoder : {&first, &second}) {
    encoder->setRenderPipelineState(flat);
    encoder->setVertexBytes(&band, sizeof(band), 2);
    encoder->drawPrimitives(0, 6);
    encoder->endEncoding();
  }
  EXPECT_EQ(run(*cb), CommandBuffer::Status::error);
  EXPECT_NE(cb->error().find("before the previous one ended"), std::string::npos) << cb->error();
}

}  // namespace
}  // namespace ostvale::gpu
