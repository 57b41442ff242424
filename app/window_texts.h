#pragma once

// Every text of the window outside the cards, as pure functions of what the
// view model holds: the header, the controls with their state-dependent
// texts, the start card and the footer; and which run sections the cards
// show.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/upload_state.h"
#include "core/phases.h"
#include "core/records.h"

namespace ostvale::app {

class BenchModel;

// The window's colours for text, by role (app/palette.h has their values).
enum class TextColour { accent, textBody, textMuted, textFaint, uploadFailed };

// What the window is shown from.
struct WindowState {
  std::optional<core::MachineInfo> machine;
  bool isRunning = false;
  core::BenchPhase phase = core::BenchPhase::preflight;
  std::optional<double> runSeconds;  // of the final results, when they exist
  UploadPhase upload;
  bool hasUploadedRun = false;  // a run page to open exists
  double progress = 0;
  bool uploadsConfigured = false;
  std::string serviceHost;

  static WindowState of(const BenchModel& model);
};

// The three run states: waiting (before the first run), running, finished.
enum class RunState { waiting, running, finished };
RunState runState(const WindowState& state);

inline constexpr const char* kReadingMachine = "Reading machine information\u2026";

// Under the title: the chip over the machine line, or one line while the
// machine is being read.
struct HeaderContent {
  std::optional<std::string> chip;
  std::string machineLine;  // kReadingMachine while `chip` is absent
};
HeaderContent headerContent(const std::optional<core::MachineInfo>& machine);

struct ControlsContent {
  std::string runTitle;
  bool runDisabled = false;
  std::string caption;
  TextColour captionColour = TextColour::textFaint;
  std::optional<std::string> status;  // running and finished only
  TextColour statusColour = TextColour::textMuted;
  bool showsBar = false;  // else an empty space of the bar's height
  double barProgress = 0;
};
ControlsContent controlsContent(const WindowState& state);

struct StartCardContent {
  std::string caption;
  std::string consent;
  // What an upload contains, row by row; absent while the machine is being
  // read (kReadingMachine stands in their place).
  std::optional<std::vector<std::pair<std::string, std::string>>> rows;
  std::string footnote;
};
StartCardContent startCardContent(const WindowState& state);

struct FooterContent {
  std::string buttonTitle;
  std::string buttonImage;
  bool buttonDisabled = true;
  std::string caption;
};
FooterContent footerContent(const WindowState& state);

// The run sections the cards show: the final results' section when final
// results exist and hold it, else the one received during the run; the LLM
// section only from final results.
struct CardSections {
  std::optional<core::CPUResults> cpu;
  std::optional<core::GPUResults> gpu;
  std::optional<core::MemoryResults> memory;
  std::optional<core::DiskResults> disk;
  std::optional<render::FPSResults> fps;
  std::optional<llm::LlmResults> llm;
};
CardSections cardSections(const std::optional<core::BenchResults>& results,
                          const core::BenchPartialResults& partial);

}  // namespace ostvale::app
