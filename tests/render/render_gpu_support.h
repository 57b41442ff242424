/*
 * Test helpers that create private BGRA8 colour and 32-bit float depth textures usable as render
 * targets, and read a colour texture back to the CPU so a test can check single pixels. pixels
 * encodes a blit into a shared buffer, runs it, waits for completion and copies the bytes out. at
 * then indexes those bytes using the row width the texture was made with.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/texture.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::render::testing {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A

// A GPU test with the scenes' kind of targets: private BGRA8 colour
// textures, read back through a buffer.
class RenderGpuTest : public gpu::testing::GpuTest {
 protected:
  std::shared_ptr<gpu::Texture> colorTarget(uint32_t width, uint32_t height) {
    auto made =
        device_->newTexture({gpu::PixelFormat::bgra8Unorm, width, height,
                             gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                 gpu::TextureUsage::renderTarget,
                             gpu::StorageMode::privateStorage});
    // A failed creation marks the test failed but still returns, giving nullptr, so callers check
    // the result before using it.
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  std::shared_ptr<gpu::Texture> depthTarget(uint32_t width, uint32_t height) {
    auto made =
        device_->newTexture({gpu::PixelFormat::depth32Float, width, height,
                             gpu::TextureUsage::renderTarget, gpu::StorageMode::privateStorage});
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  // The texture's pixels, rows top first.
  std::vector<uint8_t> pixels(const std::shared_ptr<gpu::Texture>& texture) {
    uint32_t w = texture->width(), h = texture->height();
    // Four bytes per BGRA8 pixel; widening the width to 64 bits before multiplying keeps large
    // sizes from overflowing 32-bit arithmetic.
    auto buffer = sharedBuffer(uint64_t{w} * h * 4);
    auto cb = commandBuffer();
    if (!buffer || !cb) return {};
    auto blit = cb->blitCommandEncoder();
    // Rows are packed tightly, with bytes per row equal to the width times four and no padding,
    // which the indexing in at relies on.
    blit.copyFromTexture(texture, {0, 0, w, h}, buffer, 0, w * 4);
    blit.endEncoding();
    EXPECT_EQ(run(*cb), gpu::CommandBuffer::Status::completed) << cb->error();
    const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
    return {bytes, bytes + size_t{w} * h * 4};
  }

  static Pixel at(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y) {
    // Example: in a 64-wide image, pixel (3, 2) starts at byte (2 * 64 + 3) * 4 = 524, and its
    // bytes come out in B, G, R, A order.
    size_t i = (size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }
};

}  // namespace ostvale::render::testing
