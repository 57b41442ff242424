#pragma once

// Every text of the live preview card, as a pure function of the run state
// and of the last frame shown.

#include <optional>
#include <string>

#include "core/phases.h"

namespace ostvale::app {

// The last frame shown in the preview: what the card says about it.
struct PreviewFrameInfo {
  std::string scene;
  std::string resolution;  // a resolution label, such as "1080p"
  std::optional<double> measuredFPS;
};

// What the card is shown from.
struct PreviewCardState {
  bool isRunning = false;
  core::BenchPhase phase = core::BenchPhase::preflight;
  bool hasResults = false;  // final results of the last run exist
  std::optional<PreviewFrameInfo> preview;
};

// The two centred lines over the dimmed panel.
struct PreviewOverlay {
  std::string headline;
  std::string explanation;

  friend bool operator==(const PreviewOverlay&, const PreviewOverlay&) = default;
};

struct PreviewCardContent {
  std::string caption;
  std::string title;
  bool titleStrong = false;          // textStrong while rendering, else textMuted
  std::optional<std::string> badge;  // the measured rate, only while rendering
  std::string badgeCaption;
  bool panelDimmed = false;               // the panel is drawn faded
  std::optional<PreviewOverlay> overlay;  // present whenever the panel is dimmed
  std::string footnote;
};

PreviewCardContent previewCardContent(const PreviewCardState& state);

}  // namespace ostvale::app
