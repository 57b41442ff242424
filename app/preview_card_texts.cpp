/*
 * Turns the run state and the last preview frame into every text and flag the preview card draws.
 * The card is in one of three modes: rendering (running in the gpuFPS phase), finished (stopped
 * with results) or waiting (stopped without results). A run in any other phase is none of these
 * three, and it gets the in-between wording.
 */
#include "app/preview_card_texts.h"

#include "core/format.h"

namespace ostvale::app {
namespace {

// Scene names and resolution labels are ASCII; other bytes stay as they are.
std::string upperCased(std::string text) {
  for (char& c : text) {
    // Only ASCII lowercase letters shift, so "1080p" becomes "1080P".
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

PreviewCardContent previewCardContent(const PreviewCardState& state) {
  // While running outside gpuFPS, all three flags are false. The card then shows "LIVE SCENE
  // PREVIEW", "WARMING UP" when there is no frame, and the phase's label as the overlay headline.
  const bool rendering = state.isRunning && state.phase == core::BenchPhase::gpuFPS;
  const bool finished = !state.isRunning && state.hasResults;
  const bool waiting = !state.isRunning && !state.hasResults;

  PreviewCardContent content;
  content.caption = rendering ? "LIVE SCENE" : finished ? "LAST SCENE" : "LIVE SCENE PREVIEW";
  if (state.preview) {
    content.title =
        upperCased(state.preview->scene) + " \u00b7 " + upperCased(state.preview->resolution);
  } else {
    content.title = waiting ? "WAITING FOR A RUN" : finished ? "NO CAPTURED FRAME" : "WARMING UP";
  }
  content.titleStrong = rendering;
  // A rate appears only while rendering, and only once the frame carries a measured rate.
  if (rendering && state.preview && state.preview->measuredFPS) {
    content.badge = core::formatC("%.1f fps", *state.preview->measuredFPS);
  }
  // This caption is set in every mode, but the header draws it only beside a badge.
  content.badgeCaption = "measured \u00b7 last 32 frames";
  content.panelDimmed = !rendering;
  // The overlay exists exactly when the panel is dimmed, so the two fields always agree.
  if (!rendering) {
    PreviewOverlay overlay;
    overlay.headline = waiting    ? "The rendered live scene appears here."
                       : finished ? "Benchmark complete."
                                  : std::string(core::label(state.phase));
    overlay.explanation =
        finished ? "The benchmark is complete; the last captured scene frame is dimmed."
                 : "The live image starts when the rendered-FPS phase begins.";
    content.overlay = overlay;
  }
  content.footnote = rendering
                         ? "Actual measured frame, downscaled to 480\u00d7270 and shown at 10 fps. "
                           "The timed render itself is still offscreen and vsync-free."
                         : "The timed scenes render offscreen. Nothing in this pane is part of "
                           "the measurement.";
  return content;
}

}  // namespace ostvale::app
