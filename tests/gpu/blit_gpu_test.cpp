#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/dispatch.h"
#include "gpu/texture.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

using Pixel = std::array<uint8_t, 4>;

class BlitTest : public testing::GpuTest {
 protected:
  std::shared_ptr<Texture> texture(TextureDescriptor d) {
    auto made = device_->newTexture(d);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }
};

// Buffer to buffer at offsets, and fill, leaving every other byte alone.
TEST_F(BlitTest, CopiesAndFillsBuffers) {
  auto source = sharedBuffer(4096);
  auto target = sharedBuffer(4096);
  ASSERT_TRUE(source && target);
  auto* s = static_cast<uint8_t*>(source->contents());
  for (int i = 0; i < 4096; ++i) s[i] = uint8_t(i * 7 + 1);
  auto cb = commandBuffer();
  auto blit = cb->blitCommandEncoder();
  ASSERT_TRUE(blit);
  blit.copyFromBuffer(source, 100, target, 1000, 500);
  blit.fillBuffer(target, 2000, 64, 0xa5);
  blit.copyFromBuffer(target, 2000, target, 3000, 8);  // after the fill, in order
  blit.endEncoding();
  ASSERT_EQ(run(*cb), CommandBuffer::Status::completed) << cb->error();
  const auto* t = contents<uint8_t>(target);
  for (int i = 0; i < 4096; ++i) {
    uint8_t expected = i >= 1000 && i < 1500   ? s[i - 900]
                       : i >= 2000 && i < 2064 ? 0xa5
                       : i >= 3000 && i < 3008 ? 0xa5
                                               : 0;
    ASSERT_EQ(t[i], expected) << "byte " << i;
  }
}

// Private buffers given their contents by the device: a fill sets every
// word and a staged copy every byte, with nothing of either left out.
TEST_F(BlitTest, PrivateBuffersFilledByTheDevice) {
  const uint64_t length = (1 << 20) + 12;  // not a whole number of any fill block
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  ASSERT_TRUE(commandBuffer());  // makes the test's queue
  const uint32_t one = 0x3f800000;  // 1.0f
  auto filled = device_->newBuffer(length, StorageMode::privateStorage);
  ASSERT_TRUE(filled) << filled.error();
  auto fill = fillWords(*queue_, *filled, one);
  ASSERT_TRUE(fill) << fill.error();
  auto copied = newPrivateBuffer(*device_, *queue_, bytes.data(), length);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ((*copied)->storageMode(), StorageMode::privateStorage);

  auto words = sharedBuffer(length);
  auto back = sharedBuffer(length);
  ASSERT_TRUE(words && back);
  auto cb = commandBuffer();
  auto blit = cb->blitCommandEncoder();
  blit.copyFromBuffer(*filled, 0, words, 0, length);
  blit.copyFromBuffer(*copied, 0, back, 0, length);
  blit.endEncoding();
  ASSERT_EQ(run(*cb), CommandBuffer::Status::completed) << cb->error();
  const auto* w = contents<uint32_t>(words);
  for (uint64_t i = 0; i < length / 4; ++i) ASSERT_EQ(w[i], one) << "word " << i;
  EXPECT_EQ(std::memcmp(back->contents(), bytes.data(), length), 0);

  auto uneven = fillWords(*queue_, *device_->newBuffer(6, StorageMode::privateStorage), one);
  ASSERT_FALSE(uneven);
  EXPECT_NE(uneven.error().find("4-byte words"), std::string::npos) << uneven.error();
  EXPECT_FALSE(newPrivateBuffer(*device_, *queue_, bytes.data(), 0));
}

// Bytes into a region of a private texture and back out through a buffer:
// only the region changes, rows land where bytesPerRow says.
TEST_F(BlitTest, BufferToTextureAndBack) {
  auto image = texture({PixelFormat::rgba8Unorm, 16, 8, TextureUsage::shaderRead});
  auto upload = sharedBuffer(64 * 8);
  auto readback = sharedBuffer(16 * 4 * 8);
  ASSERT_TRUE(image && upload && readback);
  const Region region{3, 2, 5, 4};
  auto* u = static_cast<uint8_t*>(upload->contents());
  for (uint32_t y = 0; y < region.height; ++y)
    for (uint32_t x = 0; x < region.width * 4; ++x) u[16 + y * 64 + x] = uint8_t(1 + y * 40 + x);
  auto cb = commandBuffer();
  auto blit = cb->blitCommandEncoder();
  blit.fillBuffer(readback, 0, readback->length(), 0xee);
  blit.copyFromBuffer(upload, 16, 64, image, region);
  blit.copyFromTexture(image, region, readback, 0, 16 * 4);
  blit.endEncoding();
  ASSERT_EQ(run(*cb), CommandBuffer::Status::completed) << cb->error();
  const auto* r = contents<uint8_t>(readback);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      bool inRows = y < region.height && x < region.width * 4;
      ASSERT_EQ(r[y * 64 + x], inRows ? uint8_t(1 + y * 40 + x) : 0xee) << y << "," << x;
    }
}

// The preview's path: a rendered frame is copied to a buffer in the same
// command buffer, which is committed without waiting; the completion
// handler reads the pixels.
TEST_F(BlitTest, RenderedFrameReachesAHandlerThroughABuffer) {
  const uint32_t w = 480, h = 270;
  auto frame = texture({PixelFormat::bgra8Unorm, w, h, TextureUsage::renderTarget});
  auto pixels = sharedBuffer(size_t{w} * h * 4);
  ASSERT_TRUE(frame && pixels);
  auto cb = commandBuffer();
  RenderPassDescriptor pass;
  pass.color = {frame, LoadAction::clear, StoreAction::store, {0.2f, 0.4f, 0.6f, 1.0f}};
  auto render = cb->renderCommandEncoder(pass);
  ASSERT_TRUE(render);
  render.endEncoding();
  auto blit = cb->blitCommandEncoder();
  blit.copyFromTexture(frame, {0, 0, w, h}, pixels, 0, w * 4);
  blit.endEncoding();
  std::promise<std::pair<Pixel, Pixel>> seen;
  cb->addCompletedHandler([&](CommandBuffer&) {
    const auto* p = contents<uint8_t>(pixels);
    size_t last = (size_t{w} * h - 1) * 4;
    seen.set_value(
        {Pixel{p[0], p[1], p[2], p[3]}, Pixel{p[last], p[last + 1], p[last + 2], p[last + 3]}});
  });
  cb->commit();
  auto future = seen.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto [first, last] = future.get();
  EXPECT_EQ(first, (Pixel{153, 102, 51, 255})) << "BGRA order of the clear colour";
  EXPECT_EQ(last, first);
}

// A shared texture is read and written by the host directly, without GPU
// work: bytes written reach a render pass that loads them, and its result
// reads back.
TEST_F(BlitTest, SharedTexturesAreReadAndWrittenDirectly) {
  auto image =
      texture({PixelFormat::rgba8Unorm, 8, 4, TextureUsage::renderTarget, StorageMode::shared});
  ASSERT_TRUE(image);
  std::vector<uint8_t> bytes(8 * 4 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  ASSERT_TRUE(image->replaceRegion({0, 0, 8, 4}, bytes.data(), 32));
  std::vector<uint8_t> back(3 * 2 * 4);
  ASSERT_TRUE(image->getBytes(back.data(), 12, {2, 1, 3, 2}));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 12; ++x) ASSERT_EQ(back[y * 12 + x], bytes[(1 + y) * 32 + 8 + x]);

  auto cb = commandBuffer();
  RenderPassDescriptor pass;
  pass.color = {image, LoadAction::load, StoreAction::store, {}};
  auto render = cb->renderCommandEncoder(pass);
  render.endEncoding();
  ASSERT_EQ(run(*cb), CommandBuffer::Status::completed) << cb->error();
  std::vector<uint8_t> all(bytes.size());
  ASSERT_TRUE(image->getBytes(all.data(), 32, {0, 0, 8, 4}));
  EXPECT_EQ(all, bytes) << "the loaded pass kept the host's bytes";
}

// Reading a shared texture is a plain memory read: it neither makes a
// staging buffer nor waits behind work still queued on the device.
TEST_F(BlitTest, SharedTextureReadDoesNotWaitForQueuedWork) {
  auto spin = computePipeline(R"(#version 460
#include "grid.glsl"
#ifdef COMPUTE_spin
BUFFER(0, writeonly, uint, outputs)
ARGUMENTS_BEGIN
VALUE(1, uint, rounds)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint x = threadPositionInGrid().x;
  for (uint i = 0u; i < rounds; ++i) x = x * 1664525u + 1013904223u;
  outputs[threadPositionInGrid().x] = x;
}
#endif
)",
                              "spin");
  auto image =
      texture({PixelFormat::rgba8Unorm, 4, 4, TextureUsage::shaderRead, StorageMode::shared});
  auto out = sharedBuffer(65536 * 4);
  ASSERT_TRUE(spin && image && out);
  // The completion thread is held by the first buffer's handler, so the
  // work queued behind it cannot complete until the test lets go (or, if the
  // read waited for it, until a watchdog does, too late for the check).
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag releasedOnce;
  auto letGo = [&] { std::call_once(releasedOnce, [&] { release.set_value(); }); };
  std::thread watchdog([&] {
    if (released.wait_for(std::chrono::seconds(10)) != std::future_status::ready) letGo();
  });
  auto blocker = commandBuffer();
  blocker->addCompletedHandler([released](CommandBuffer&) { released.wait(); });
  blocker->commit();
  auto cb = commandBuffer();
  auto encoder = cb->computeCommandEncoder();
  encoder.setComputePipelineState(spin);
  encoder.setBuffer(out, 0, 0);
  const uint32_t rounds = 20000;  // long next to a 64-byte read
  encoder.setBytes(&rounds, sizeof(rounds), 1);
  encoder.dispatchThreads(65536, 256);
  encoder.endEncoding();
  cb->commit();
  std::vector<uint8_t> bytes(64);
  EXPECT_TRUE(image->getBytes(bytes.data(), 16, {0, 0, 4, 4}));
  EXPECT_EQ(cb->status(), CommandBuffer::Status::committed) << "the read waited for the queue";
  letGo();
  watchdog.join();
  ASSERT_TRUE(cb->waitUntilCompleted());
}

// What cannot work is an error result with the reason, never a driver fault.
TEST_F(BlitTest, UnsupportedTexturesAndReadsAreErrors) {
  auto depthStorage = device_->newTexture(
      {PixelFormat::depth32Float, 16, 16, TextureUsage::shaderWrite, StorageMode::privateStorage});
  ASSERT_FALSE(depthStorage);
  EXPECT_NE(depthStorage.error().find("Depth32Float"), std::string::npos) << depthStorage.error();
  auto sharedDepth = device_->newTexture(
      {PixelFormat::depth32Float, 16, 16, TextureUsage::renderTarget, StorageMode::shared});
  EXPECT_FALSE(sharedDepth);

  auto priv = texture({PixelFormat::rgba8Unorm, 4, 4, TextureUsage::renderTarget});
  auto shared =
      texture({PixelFormat::rgba8Unorm, 4, 4, TextureUsage::shaderRead, StorageMode::shared});
  ASSERT_TRUE(priv && shared);
  std::vector<uint8_t> bytes(64);
  auto privateRead = priv->getBytes(bytes.data(), 16, {0, 0, 4, 4});
  ASSERT_FALSE(privateRead);
  EXPECT_NE(privateRead.error().find("blit encoder"), std::string::npos) << privateRead.error();
  EXPECT_FALSE(priv->replaceRegion({0, 0, 4, 4}, bytes.data(), 16));
  EXPECT_FALSE(shared->getBytes(bytes.data(), 16, {1, 0, 4, 1})) << "one column too wide";
  EXPECT_FALSE(shared->getBytes(bytes.data(), 4, {0, 0, 2, 1})) << "row pitch shorter than a row";

  auto buffer = sharedBuffer(64);
  auto cb = commandBuffer();
  auto blit = cb->blitCommandEncoder();
  blit.copyFromTexture(priv, {0, 0, 4, 4}, buffer, 4, 16);  // one row past the buffer's end
  blit.endEncoding();
  EXPECT_EQ(run(*cb), CommandBuffer::Status::error);
  EXPECT_NE(cb->error().find("outside the buffer"), std::string::npos) << cb->error();
}

}  // namespace
}  // namespace ostvale::gpu
