/*
 * Tests PreviewPacer, which for each rendered frame decides whether a preview copy is due and
 * reports the frames counted in the current scene and, once enough recent frames exist, a measured
 * rate. Each call to frame passes the scene name, the frame time, a warm-up flag, the clock time
 * and whether an observer is attached; detach clears the recent frames and the time of the last
 * copy.
 */
#include "render/preview_pacer.h"

#include <gtest/gtest.h>

namespace ostvale::render {
namespace {

// A copy is due at once for the first frame, then once per interval on the
// clock the frames arrive at.
TEST(PreviewPacer, OneCopyPerInterval) {
  PreviewPacer pacer(0.25);
  struct Step {
    double t;
    bool due;
  } steps[] = {{1.0, true},    {1.125, false}, {1.2499, false}, {1.25, true},
               {1.375, false}, {1.75, true},   {1.875, false},  {2.0, true}};
  // The pair 1.2499 and 1.25 shows that a copy is due once the interval has fully elapsed, exactly
  // at it but not a moment before.
  for (const Step& s : steps)
    EXPECT_EQ(pacer.frame("Overdraw", 0.01, false, s.t, true).due, s.due) << s.t;
}

TEST(PreviewPacer, ASceneChangeRestartsTheCountsAndCopiesAtOnce) {
  PreviewPacer pacer(0.1);
  // Five Instancing frames build up a count and recent frames, which the change to Lighting must
  // discard.
  for (int i = 0; i < 5; ++i) pacer.frame("Instancing", 0.02, false, 1.0 + i * 0.001, true);
  auto first = pacer.frame("Lighting", 0.5, false, 1.006, true);
  EXPECT_TRUE(first.due);
  EXPECT_EQ(first.framesDone, 1);
  EXPECT_FALSE(first.measuredFPS);
}

TEST(PreviewPacer, WarmupFramesAreCopiedButNotCounted) {
  PreviewPacer pacer(0.1);
  auto warm = pacer.frame("Instancing", 9.0, true, 0, true);
  EXPECT_TRUE(warm.due);
  EXPECT_EQ(warm.framesDone, 0);
  for (int i = 1; i <= 3; ++i) {
    auto d = pacer.frame("Instancing", 0.25, false, i, true);
    EXPECT_EQ(d.framesDone, i);
    EXPECT_FALSE(d.measuredFPS) << "absent for the first three frames";
  }
  auto fourth = pacer.frame("Instancing", 0.25, false, 4, true);
  ASSERT_TRUE(fourth.measuredFPS);
  // Frames 1 to 4 each take 0.25 s, so their mean is 0.25 and the rate 4; the 9 s warm-up frame
  // would pull it far lower.
  EXPECT_DOUBLE_EQ(*fourth.measuredFPS, 4) << "the slow warm-up frame is not in the mean";
}

// After 40 frames of i ms each the rate is over frames 9 to 40.
TEST(PreviewPacer, MeasuredRateCoversTheLast32Frames) {
  PreviewPacer pacer(0);
  PreviewPacer::Decision last;
  for (int i = 1; i <= 40; ++i) last = pacer.frame("Particles", i / 1000.0, false, i, true);
  ASSERT_TRUE(last.measuredFPS);
  // Frames of 9 to 40 ms average (9 + 40) / 2 = 24.5 ms, so the rate is 1 / 0.0245, about 40.8.
  EXPECT_NEAR(*last.measuredFPS, 1 / 0.0245, 1e-9) << "mean of 9 ... 40 ms";
  EXPECT_EQ(last.framesDone, 40);
}

TEST(PreviewPacer, IntervalZeroCopiesEveryFrame) {
  PreviewPacer pacer(0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(pacer.frame("Overdraw", 0.01, false, 7.0, true).due);
}

TEST(PreviewPacer, WithoutAnObserverNothingIsDueButFramesCount) {
  PreviewPacer pacer(0.1);
  for (int i = 0; i < 6; ++i) {
    auto d = pacer.frame("Overdraw", 0.01, false, i, false);
    EXPECT_FALSE(d.due);
    EXPECT_EQ(d.framesDone, i + 1);
  }
  // Observed again: due at once, with the frames seen meanwhile.
  auto d = pacer.frame("Overdraw", 0.01, false, 6, true);
  EXPECT_TRUE(d.due);
  EXPECT_EQ(d.framesDone, 7);
}

TEST(PreviewPacer, DetachForgetsRecentFramesAndTheLastCopy) {
  PreviewPacer pacer(10);
  for (int i = 0; i < 8; ++i) pacer.frame("Lighting", 0.1, false, 1, true);
  pacer.detach();
  auto d = pacer.frame("Lighting", 0.1, false, 1.5, true);
  EXPECT_TRUE(d.due) << "no interval left to wait";
  EXPECT_EQ(d.framesDone, 9) << "the frame count of the scene stays";
  EXPECT_FALSE(d.measuredFPS) << "one recent frame";
}

}  // namespace
}  // namespace ostvale::render
