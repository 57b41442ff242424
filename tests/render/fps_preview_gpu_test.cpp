#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "render/fps_preview.h"
#include "tests/render/render_gpu_support.h"

namespace ostvale::render {
namespace {

class FPSPreviewTest : public testing::RenderGpuTest {
 protected:
  void SetUp() override {
    RenderGpuTest::SetUp();
    if (HasFatalFailure()) return;
    queue_ = *device_->newCommandQueue();
    preview_ = FPSPreview::make(device_, queue_, 0.1, [this] { return now_.load(); });
    ASSERT_TRUE(preview_);
  }

  // A render target of one colour, as a scene leaves it.
  std::shared_ptr<gpu::Texture> solid(std::array<float, 4> color, uint32_t width = 64,
                                      uint32_t height = 36) {
    auto texture = colorTarget(width, height);
    auto cb = commandBuffer();
    if (!texture || !cb) return nullptr;
    gpu::RenderPassDescriptor pass;
    pass.color = {texture, gpu::LoadAction::clear, gpu::StoreAction::store, color};
    cb->renderCommandEncoder(pass).endEncoding();
    EXPECT_EQ(run(*cb), gpu::CommandBuffer::Status::completed) << cb->error();
    return texture;
  }

  // An observer that keeps every frame it is handed.
  struct Received {
    std::mutex mutex;
    std::vector<FPSPreviewFrame> frames;
    size_t count() {
      std::lock_guard lock(mutex);
      return frames.size();
    }
  };
  FPSPreviewObserver keepIn(Received& received) {
    return [&received](const FPSPreviewFrame& frame) {
      std::lock_guard lock(received.mutex);
      received.frames.push_back(frame);
    };
  }

  // Commits a copy and waits until its handlers have run.
  void complete(const std::shared_ptr<gpu::CommandBuffer>& copy) {
    ASSERT_TRUE(copy);
    copy->commit();
    ASSERT_TRUE(copy->waitUntilCompleted());
  }

  std::atomic<double> now_{10.0};
  std::shared_ptr<gpu::CommandQueue> queue_;
  std::shared_ptr<FPSPreview> preview_;
};

// A 1080p target of one colour comes back as 480 x 270 pixels of that
// colour, with the frame's bookkeeping.
TEST_F(FPSPreviewTest, ASolidSourceReadsBackAsItsColour) {
  Received received;
  preview_->setObserver(keepIn(received));
  preview_->attachSource(solid({0.2f, 0.4f, 0.6f, 1.0f}, 1920, 1080));
  complete(preview_->capture("Lighting", "1080p", 10, 0.02, false));
  ASSERT_EQ(received.count(), 1u);
  const FPSPreviewFrame& frame = received.frames[0];
  EXPECT_EQ(frame.scene, "Lighting");
  EXPECT_EQ(frame.resolution, "1080p");
  EXPECT_EQ(frame.framesDone, 1);
  EXPECT_DOUBLE_EQ(frame.sceneSeconds, 0.16);
  EXPECT_FALSE(frame.measuredFPS);
  ASSERT_TRUE(frame.commandBuffer);
  EXPECT_EQ(frame.commandBuffer->status(), gpu::CommandBuffer::Status::completed);
  ASSERT_TRUE(frame.texture);
  ASSERT_EQ(frame.texture->width, 480u);
  ASSERT_EQ(frame.texture->height, 270u);
  ASSERT_EQ(frame.texture->bgra.size(), 480u * 270 * 4);
  for (size_t i = 0; i < frame.texture->bgra.size(); i += 4)
    ASSERT_EQ((testing::Pixel{frame.texture->bgra[i], frame.texture->bgra[i + 1],
                              frame.texture->bgra[i + 2], frame.texture->bgra[i + 3]}),
              (testing::Pixel{153, 102, 51, 255}))
        << "pixel " << i / 4;
}

// The copy keeps the source as it is turned: a source of four colours, red
// upper left, green upper right, blue lower left and white lower right,
// gives the same four corners, neither flipped nor mirrored.
TEST_F(FPSPreviewTest, TheCopyKeepsTheSourceUprightAndUnmirrored) {
  constexpr uint32_t kWidth = 64, kHeight = 36;
  const testing::Pixel red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255},
      white{255, 255, 255, 255};
  auto quarter = [&](uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    bool left = x < width / 2, top = y < height / 2;
    return top ? (left ? red : green) : (left ? blue : white);
  };
  std::vector<uint8_t> quarters;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (uint8_t byte : quarter(x, y, kWidth, kHeight)) quarters.push_back(byte);
  auto staging = device_->newBuffer(quarters.data(), quarters.size(), gpu::StorageMode::shared);
  auto source = colorTarget(kWidth, kHeight);
  auto cb = commandBuffer();
  ASSERT_TRUE(staging && source && cb);
  auto blit = cb->blitCommandEncoder();
  blit.copyFromBuffer(*staging, 0, kWidth * 4, source, {0, 0, kWidth, kHeight});
  blit.endEncoding();
  ASSERT_EQ(run(*cb), gpu::CommandBuffer::Status::completed) << cb->error();

  Received received;
  preview_->setObserver(keepIn(received));
  preview_->attachSource(source);
  complete(preview_->capture("Overdraw", "64x36", 0, 0.02, false));
  ASSERT_EQ(received.count(), 1u);
  const PreviewImage& image = *received.frames[0].texture;
  // Rows and columns near the middle blend the quarters through the linear
  // sampler.
  for (uint32_t y : {0u, 1u, 60u, 120u, 150u, 210u, 268u, 269u})
    for (uint32_t x : {0u, 1u, 120u, 220u, 260u, 360u, 478u, 479u}) {
      testing::Pixel got = at(image.bgra, image.width, x, y);
      EXPECT_EQ(got, quarter(x, y, image.width, image.height)) << "pixel " << x << "," << y;
    }
}

// Frames keep their own pixels: a later copy of another colour leaves an
// earlier frame as it was.
TEST_F(FPSPreviewTest, EachFrameKeepsItsOwnPixels) {
  Received received;
  preview_->setObserver(keepIn(received));
  preview_->attachSource(solid({1, 0, 0, 1}));
  complete(preview_->capture("Overdraw", "1080p", 0, 0.02, false));
  now_ = now_ + 1;
  preview_->attachSource(solid({0, 0, 1, 1}));
  complete(preview_->capture("Overdraw", "1080p", 1, 0.02, false));
  ASSERT_EQ(received.count(), 2u);
  EXPECT_EQ(received.frames[0].texture->bgra[2], 255) << "still red";
  EXPECT_EQ(received.frames[1].texture->bgra[0], 255) << "blue";
}

TEST_F(FPSPreviewTest, CopiesFollowTheClock) {
  Received received;
  preview_->setObserver(keepIn(received));
  preview_->attachSource(solid({0, 1, 0, 1}));
  complete(preview_->capture("Particles", "1440p", 0, 0.05, false));
  EXPECT_FALSE(preview_->capture("Particles", "1440p", 1, 0.05, false)) << "within the interval";
  now_ = now_ + 0.125;
  complete(preview_->capture("Particles", "1440p", 2, 0.05, false));
  now_ = now_ + 0.25;
  complete(preview_->capture("Particles", "1440p", 3, 0.05, false));
  ASSERT_EQ(received.count(), 3u);
  EXPECT_EQ(received.frames[2].framesDone, 4);
  ASSERT_TRUE(received.frames[2].measuredFPS);
  EXPECT_DOUBLE_EQ(*received.frames[2].measuredFPS, 20);

  // Without a source a due copy is skipped, and its interval is used up.
  preview_->attachSource(nullptr);
  now_ = now_ + 1;
  EXPECT_FALSE(preview_->capture("Particles", "1440p", 4, 0.05, false));
  preview_->attachSource(solid({0, 1, 0, 1}));
  EXPECT_FALSE(preview_->capture("Particles", "1440p", 5, 0.05, false));

  // Without an observer nothing is copied.
  preview_->setObserver({});
  now_ = now_ + 1;
  EXPECT_FALSE(preview_->capture("Particles", "1440p", 6, 0.05, false));
}

// A copy encoded before its observer was replaced or detached, or before the
// capturer went away, reaches nobody.
TEST_F(FPSPreviewTest, NoCopyReachesADetachedObserverOrOutlivesItsCapturer) {
  Received old, replacement;
  preview_->attachSource(solid({0, 1, 0, 1}));

  preview_->setObserver(keepIn(old));
  auto beforeReplacing = preview_->capture("Instancing", "4K", 0, 0.1, false);
  preview_->setObserver(keepIn(replacement));
  complete(beforeReplacing);
  EXPECT_EQ(old.count(), 0u);
  EXPECT_EQ(replacement.count(), 0u);

  now_ = now_ + 1;
  auto beforeDetaching = preview_->capture("Instancing", "4K", 1, 0.1, false);
  preview_->setObserver({});
  complete(beforeDetaching);
  EXPECT_EQ(replacement.count(), 0u);

  preview_->setObserver(keepIn(replacement));
  now_ = now_ + 1;
  auto orphan = preview_->capture("Instancing", "4K", 2, 0.1, false);
  preview_.reset();
  complete(orphan);
  EXPECT_EQ(replacement.count(), 0u);
}

// setObserver waits for a delivery in progress: once it returns, the old
// observer is not running and never runs again.
TEST_F(FPSPreviewTest, DetachingWaitsForADeliveryInProgress) {
  std::atomic<bool> entered = false, left = false;
  preview_->setObserver([&](const FPSPreviewFrame&) {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    left = true;
  });
  preview_->attachSource(solid({0, 0, 0, 1}));
  auto copy = preview_->capture("Overdraw", "1080p", 0, 0.1, false);
  ASSERT_TRUE(copy);
  copy->commit();
  while (!entered) std::this_thread::yield();
  preview_->setObserver({});
  EXPECT_TRUE(left);
  ASSERT_TRUE(copy->waitUntilCompleted());
}

// The copy holds its source until it completes, though the renderer lets go
// of it first (the validation layer reports any use of a destroyed image).
TEST_F(FPSPreviewTest, ACopyKeepsItsSourceAlive) {
  Received received;
  preview_->setObserver(keepIn(received));
  auto source = solid({1, 1, 1, 1});
  std::weak_ptr<gpu::Texture> watch = source;
  preview_->attachSource(std::move(source));
  auto copy = preview_->capture("RT Shadows", "1080p", 0, 0.1, false);
  preview_->attachSource(nullptr);
  EXPECT_FALSE(watch.expired());
  complete(copy);
  ASSERT_EQ(received.count(), 1u);
  EXPECT_EQ(received.frames[0].texture->bgra[0], 255);
  received.frames.clear();
  copy.reset();
  EXPECT_TRUE(watch.expired()) << "released once the copy completed";
}

}  // namespace
}  // namespace ostvale::render
