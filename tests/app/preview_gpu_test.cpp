/*
 * GPU-backed tests of how preview frames travel from the render side to the window, both through
 * BenchModel's preview stream and through a PreviewStream driven directly. They also run the
 * preview pipeline self-check, in process and through the built program. Before each test the
 * fixture opens the system default device and a command queue. frame() builds FPSPreviewFrame
 * values whose command buffer has completed, failed or never been committed. Frames are sent from
 * other threads, and the tests then spin or wait for the main thread to receive them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/bench_model.h"
#include "app/preview_check.h"
#include "app/preview_stream.h"
#include "gpu/command.h"
#include "shaders/embedded.h"
#include "tests/app/model_fakes.h"
#include "tests/app/program_process.h"

namespace ostvale::app {
namespace {

using testing::spin;
using testing::waitUntil;

class PreviewTest : public ::testing::Test {
 protected:
  // One core application is set up for the whole suite, before any test, so that spin and
  // waitUntil have an event loop to run.
  static void SetUpTestSuite() { testing::coreApplication(); }

  void SetUp() override {
    auto device = gpu::Device::systemDefault();
    // An ASSERT in SetUp stops the test when no GPU device can be opened, and prints the error.
    ASSERT_TRUE(device) << device.error();
    auto queue = (*device)->newCommandQueue();
    ASSERT_TRUE(queue) << queue.error();
    queue_ = *queue;
  }

  enum class Copy { completed, failed, notCommitted };

  // A delivered copy whose command buffer ended as `copy` says.
  render::FPSPreviewFrame frame(const std::string& scene, Copy copy = Copy::completed) {
    render::FPSPreviewFrame f;
    f.commandBuffer = *queue_->commandBuffer();
    // A failed buffer is still committed and awaited, so it ends in its failed state. A
    // notCommitted one is left pending.
    if (copy == Copy::failed) f.commandBuffer->fail("the copy failed");
    if (copy != Copy::notCommitted) {
      f.commandBuffer->commit();
      f.commandBuffer->waitUntilCompleted();
    }
    // Only a completed copy gets an image, here an empty PreviewImage. Failed and pending copies
    // carry none.
    if (copy == Copy::completed) f.texture = std::make_shared<render::PreviewImage>();
    f.scene = scene;
    f.resolution = "1080p";
    return f;
  }

  std::shared_ptr<gpu::CommandQueue> queue_;
};

TEST_F(PreviewTest, BurstWithinTheIntervalGivesItsNewestFrameOnce) {
  BenchModel model(ModelEnvironment{}, false);
  std::vector<std::string> published;
  QObject context;
  // Records a scene only when the published preview changes to a different scene, so one frame
  // published twice counts once.
  model.onChange(&context, [&] {
    if (model.preview() && (published.empty() || published.back() != model.preview()->scene))
      published.push_back(model.preview()->scene);
  });
  render::FPSPreviewObserver observer = model.openPreviewStream();
  std::vector<render::FPSPreviewFrame> burst;
  for (const char* scene : {"one", "two", "three", "four"}) burst.push_back(frame(scene));
  // Delivered from another thread, as the GPU's completion thread does.
  std::thread([&] {
    for (const auto& f : burst) observer(f);
  }).join();
  // Gives queued deliveries time to reach the main thread before the published scenes are checked.
  spin(250);
  EXPECT_EQ(published, (std::vector<std::string>{"four"}));

  // A later frame starts a new interval.
  std::thread([&] { observer(frame("five")); }).join();
  ASSERT_TRUE(waitUntil([&] { return published.size() == 2; }));
  EXPECT_EQ(published.back(), "five");
}

// A frame that comes an interval or more after the last one left leaves
// at once: the render thread waits for the window to draw it. A sooner one
// waits out the interval, and a newer one that replaces it lets its hold go
// at once, since it is never drawn.
TEST_F(PreviewTest, StreamLetsAFrameAfterAQuietIntervalGoAtOnce) {
  QObject context;
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<std::string, Clock::time_point>> received;
  // The last argument, 1000, is the interval. The checks below read it in seconds: under 0.5 s for
  // the first frame, and at least 0.9 s between the two deliveries, which leaves slack for
  // scheduling.
  auto stream = std::make_shared<PreviewStream>(
      std::make_shared<MainThreadRelay>(&context), &context,
      [&](const render::FPSPreviewFrame& f) { received.emplace_back(f.scene, Clock::now()); },
      1000);
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

  const auto sent = Clock::now();
  std::thread([&] { stream->send(frame("first")); }).join();
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, 3000));
  EXPECT_LT(seconds(received[0].second - sent), 0.5) << "not held for the interval";

  // The handoff lets the test see what became of the replaced frame's hold.
  auto replacedHandoff = std::make_shared<render::PreviewHandoff>();
  std::thread([&] {
    render::FPSPreviewFrame replaced = frame("replaced");
    replaced.hold = std::make_shared<render::PreviewHold>(replacedHandoff);
    stream->send(replaced);
    // Dropping the test's own reference leaves the hold with the stream alone. Replacing the frame
    // with "newest" must then let it go, since it is never drawn.
    replaced.hold.reset();
    stream->send(frame("newest"));
  }).join();
  // wait(0) does not wait, so letGo must already have been reached when the second send returned.
  EXPECT_EQ(replacedHandoff->wait(0), render::PreviewHandoff::Outcome::letGo);
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }, 3000));
  EXPECT_EQ(received[1].first, "newest");
  EXPECT_GE(seconds(received[1].second - received[0].second), 0.9) << "at most one per interval";
}

TEST_F(PreviewTest, CopiesThatDidNotCompleteNeverReachTheWindow) {
  BenchModel model(ModelEnvironment{}, false);
  render::FPSPreviewObserver observer = model.openPreviewStream();
  observer(frame("failed", Copy::failed));
  observer(frame("pending", Copy::notCommitted));
  render::FPSPreviewFrame empty = frame("no buffer");
  // A frame without a command buffer is dropped as well.
  empty.commandBuffer = nullptr;
  observer(empty);
  spin(250);
  EXPECT_FALSE(model.preview().has_value());

  // Frames of a closed stream are dropped as well.
  render::FPSPreviewObserver stale = observer;
  model.openPreviewStream();
  stale(frame("stale"));
  spin(250);
  EXPECT_FALSE(model.preview().has_value());
}

PreviewCheckConfig quietCheck(std::vector<std::string>& lines) {
  // Starts from the program's own check settings and only redirects printed lines into the vector,
  // so they can be compared word for word.
  PreviewCheckConfig config = PreviewCheckConfig::program();
  config.printLine = [&](const std::string& line) { lines.push_back(line); };
  return config;
}

// Needs the real preview capture (render/fps_preview.cpp).
TEST_F(PreviewTest, CheckOfABlackSourceFails) {
  std::vector<std::string> lines;
  PreviewCheckConfig config = quietCheck(lines);
  // Appends a blackFill compute kernel to the verification shader source. It writes opaque black
  // to each pixel of the target, so range, variance and non-black share all come out zero.
  const std::string black = std::string(*shaders::find("preview_verification.comp")) + R"(
#ifdef COMPUTE_blackFill
WRITE_TEXTURE(0, target)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  imageStore(target, ivec2(threadPositionInGrid().xy), vec4(0.0, 0.0, 0.0, 1.0));
}
#endif
)";
  config.fillSource = black;
  config.fillKernel = "blackFill";
  EXPECT_FALSE(verifyPreviewPipeline(config));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "preview verification: 480x270 range 0.0000 variance 0.000000 non-black 0.0%",
                "PREVIEW_PIXEL_VARIANCE FAIL"}));
}

TEST_F(PreviewTest, CheckWithAMissingKernelSaysSo) {
  std::vector<std::string> lines;
  PreviewCheckConfig config = quietCheck(lines);
  // A kernel name the source does not define must fail the check with a single line and no
  // statistics line.
  config.fillKernel = "noSuchKernel";
  EXPECT_FALSE(verifyPreviewPipeline(config));
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"preview verification failed: could not create fill pipeline"}));
}

// Needs the real preview capture (render/fps_preview.cpp).
TEST_F(PreviewTest, ProgramVerifiesThePreviewPipeline) {
  // Runs the built program without a display. It must print one statistics line whose range starts
  // at 0.6 with every pixel non-black, then a PASS line, and exit with status 0.
  testing::ProgramOutcome outcome = testing::runProgram({"--verify-preview"});
  ASSERT_EQ(outcome.lines.size(), 2u);
  EXPECT_TRUE(outcome.lines[0].starts_with("preview verification: 480x270 range 0.6"))
      << outcome.lines[0];
  EXPECT_TRUE(outcome.lines[0].ends_with("non-black 100.0%")) << outcome.lines[0];
  EXPECT_EQ(outcome.lines[1], "PREVIEW_PIXEL_VARIANCE PASS");
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
}  // namespace ostvale::app
