/*
 * Checks, through one table, the texts and flags that previewCardContent derives from a
 * PreviewCardState. Each row sets whether a run is going, its phase, whether results exist and an
 * optional captured frame, then lists the caption, title, badge, overlay and footnote the card
 * must get. The rows cover the card before a run, during a warm-up phase, during the rendered-FPS
 * phase with and without a frame or rate, in a later phase, and after a finished run.
 */
#include "app/preview_card_texts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostvale::app {
namespace {

using core::BenchPhase;

// The footnote for every row outside the rendered-FPS phase. There the live note replaces it.
const char* const kOffscreenNote =
    "The timed scenes render offscreen. Nothing in this pane is part of the measurement.";
const char* const kLiveNote =
    "Actual measured frame, downscaled to 480\u00d7270 and shown at 10 fps. The timed render "
    "itself is still offscreen and vsync-free.";
const char* const kStartsLater = "The live image starts when the rendered-FPS phase begins.";
const char* const kComplete = "Benchmark complete.";
const char* const kLastFrameDimmed =
    "The benchmark is complete; the last captured scene frame is dimmed.";

// A title built from a frame is the scene and resolution, upper-cased and joined by a middle dot:
// "Instancing" and "1080p" give "INSTANCING · 1080P". Without a frame the title is "WARMING UP"
// while running and "NO CAPTURED FRAME" once finished.
TEST(PreviewCardContent, EveryStateOfTheCard) {
  const double noRate = std::nan("");
  const struct {
    const char* name;
    bool isRunning;
    BenchPhase phase;
    bool hasResults;
    const char* scene;  // nullptr: no frame shown yet
    const char* resolution;
    double measuredFPS;  // NaN: the frame carries no rate
    const char* caption;
    const char* title;
    bool strong;
    const char* badge;     // nullptr: no badge
    const char* headline;  // nullptr: full-opacity panel without texts
    const char* explanation;
    const char* footnote;
  } cases[] = {
      {"before the first run", false, BenchPhase::preflight, false, nullptr, nullptr, noRate,
       "LIVE SCENE PREVIEW", "WAITING FOR A RUN", false, nullptr,
       "The rendered live scene appears here.", kStartsLater, kOffscreenNote},
      {"running before the scenes", true, BenchPhase::gpuFP32, false, nullptr, nullptr, noRate,
       "LIVE SCENE PREVIEW", "WARMING UP", false, nullptr, "Measuring GPU FP32\u2026", kStartsLater,
       kOffscreenNote},
      {"rendering a measured frame", true, BenchPhase::gpuFPS, false, "Instancing", "1080p", 59.96,
       "LIVE SCENE", "INSTANCING \u00b7 1080P", true, "60.0 fps", nullptr, nullptr, kLiveNote},
      {"rendering a frame without a rate", true, BenchPhase::gpuFPS, false, "RT Reflections", "4K",
       noRate, "LIVE SCENE", "RT REFLECTIONS \u00b7 4K", true, nullptr, nullptr, nullptr,
       kLiveNote},
      {"rendering with no frame captured", true, BenchPhase::gpuFPS, false, nullptr, nullptr,
       noRate, "LIVE SCENE", "WARMING UP", true, nullptr, nullptr, nullptr, kLiveNote},
      {"later phases keep the last frame", true, BenchPhase::sustained, false, "Particles", "4K",
       31.0, "LIVE SCENE PREVIEW", "PARTICLES \u00b7 4K", false, nullptr,
       "Running the 60 second sustained segment\u2026", kStartsLater, kOffscreenNote},
      {"finished with a frame", false, BenchPhase::finished, true, "Lighting", "1440p", 44.6,
       "LAST SCENE", "LIGHTING \u00b7 1440P", false, nullptr, kComplete, kLastFrameDimmed,
       kOffscreenNote},
      {"finished without a frame", false, BenchPhase::finished, true, nullptr, nullptr, noRate,
       "LAST SCENE", "NO CAPTURED FRAME", false, nullptr, kComplete, kLastFrameDimmed,
       kOffscreenNote},
  };
  // Each row starts from a default PreviewCardState, so any field not set below keeps its default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewCardState state;
    state.isRunning = c.isRunning;
    state.phase = c.phase;
    state.hasResults = c.hasResults;
    if (c.scene) {
      // The rate starts empty and is filled only for rows with a number. For example, 59.96 in the
      // Instancing row must come back as the badge "60.0 fps", rounded to one decimal.
      state.preview = PreviewFrameInfo{c.scene, c.resolution, std::nullopt};
      if (!std::isnan(c.measuredFPS)) state.preview->measuredFPS = c.measuredFPS;
    }
    PreviewCardContent content = previewCardContent(state);
    EXPECT_EQ(content.caption, c.caption);
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.titleStrong, c.strong);
    // value_or maps an absent badge to "(none)", so one comparison covers both the present and the
    // absent case.
    EXPECT_EQ(content.badge.value_or("(none)"), c.badge ? c.badge : "(none)");
    // The badge caption is the same in every row, even where no badge is shown.
    EXPECT_EQ(content.badgeCaption, "measured \u00b7 last 32 frames");
    // Dimming is tied to the overlay: the panel is dimmed exactly when a headline is expected. The
    // live rows of the gpuFPS phase have neither.
    EXPECT_EQ(content.panelDimmed, c.headline != nullptr);
    if (c.headline) {
      EXPECT_EQ(content.overlay, (PreviewOverlay{c.headline, c.explanation}));
    } else {
      EXPECT_FALSE(content.overlay);
    }
    EXPECT_EQ(content.footnote, c.footnote);
  }
}

}  // namespace
}  // namespace ostvale::app
