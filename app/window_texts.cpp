/*
 * Builds every window text outside the cards as pure functions of a WindowState snapshot.
 * WindowState::of copies the view model's fields once, runState turns them into waiting, running
 * or finished, and the content functions branch on that state plus the upload phase. The model is
 * read only through WindowState::of, so the other functions can be called with a hand-built state.
 * cardSections separately chooses, section by section, between final results and figures received
 * during the run.
 */
#include "app/window_texts.h"

#include "app/bench_model.h"
#include "core/format.h"
#include "upload/disclosure_lines.h"
#include "upload/platform_texts.h"

namespace ostvale::app {

WindowState WindowState::of(const BenchModel& model) {
  WindowState state;
  state.machine = model.machine();
  state.isRunning = model.isRunning();
  state.phase = model.phase();
  // runSeconds is set only when final results exist, and runState treats its presence as
  // "finished".
  if (model.results()) state.runSeconds = model.results()->seconds;
  state.upload = model.upload();
  // Only whether a run page address exists is kept; the address itself stays in the model.
  state.hasUploadedRun = model.uploadedRunURL().has_value();
  state.progress = model.progress();
  state.uploadsConfigured = model.uploadsConfigured();
  state.serviceHost = model.serviceHost();
  return state;
}

RunState runState(const WindowState& state) {
  // Running wins, even when results from an earlier run still hold runSeconds.
  if (state.isRunning) return RunState::running;
  return state.runSeconds ? RunState::finished : RunState::waiting;
}

HeaderContent headerContent(const std::optional<core::MachineInfo>& machine) {
  // With no machine yet, the chip is absent and the reading message is the only line.
  if (!machine) return {std::nullopt, kReadingMachine};
  constexpr const char* kSeparator = "  \u00b7  ";
  // The system's own name and version of itself.
  std::string line = machine->macOS.empty() ? upload::kUploadOperatingSystem : machine->macOS;
  line += kSeparator;
  const auto total = static_cast<long long>(machine->totalCores);
  // A machine without separate core kinds shows "10 cores". The sample machine shows "10 cores (8P
  // + 2E)" and ends as "… · 24-core GPU · 64 GB unified".
  if (machine->perfCores < 1) {
    line += core::formatC("%lld cores", total);
  } else {
    line += core::formatC("%lld cores (%lldP + %lldE)", total,
                          static_cast<long long>(machine->perfCores),
                          static_cast<long long>(machine->effCores));
  }
  if (!machine->gpuCores.empty()) line += kSeparator + machine->gpuCores + "-core GPU";
  line += kSeparator + core::formatC("%lld GB unified", static_cast<long long>(machine->ramGB));
  return {machine->chip, line};
}

ControlsContent controlsContent(const WindowState& state) {
  const RunState run = runState(state);
  const std::string phaseCaption(core::label(state.phase));
  ControlsContent c;
  c.runTitle = run == RunState::running ? "Measuring\u2026" : "Run benchmark";
  // The run button stays disabled until the machine has been read, as well as during a run.
  c.runDisabled = run == RunState::running || !state.machine;
  switch (run) {
    case RunState::running:
      c.caption = phaseCaption;
      c.captionColour = TextColour::textBody;
      break;
    case RunState::waiting:
      c.caption = "About 5 minutes. Close heavy apps for the cleanest numbers.";
      c.captionColour = TextColour::textFaint;
      break;
    case RunState::finished:
      // The dereference holds because finished is chosen only when runSeconds is set; 15.2 prints
      // "ran in 15.2 s".
      c.caption = core::formatC("ran in %.1f s", *state.runSeconds);
      c.captionColour = TextColour::textFaint;
      break;
  }
  // While waiting, status stays absent.
  if (run == RunState::running) {
    c.status = "Step: " + phaseCaption;
  } else if (run == RunState::finished) {
    switch (state.upload.kind) {
      case UploadPhase::Kind::sent:
        c.status = "Upload complete. Run " + state.upload.text + " is live.";
        break;
      case UploadPhase::Kind::failed:
        c.status = "Upload failed: " + state.upload.text;
        break;
      case UploadPhase::Kind::sending:
        c.status = "Step: uploading the result to " + state.serviceHost + "\u2026";
        break;
      case UploadPhase::Kind::disabled:
        c.status = "Uploads are disabled in this build.";
        break;
      case UploadPhase::Kind::idle:
        c.status = "Run complete.";
        break;
    }
  }
  // By the upload state alone, so a running line is muted too.
  c.statusColour = state.upload.kind == UploadPhase::Kind::sent     ? TextColour::accent
                   : state.upload.kind == UploadPhase::Kind::failed ? TextColour::uploadFailed
                                                                    : TextColour::textMuted;
  // The bar stays visible after measuring ends while the upload is sending.
  c.showsBar = run == RunState::running || state.upload.kind == UploadPhase::Kind::sending;
  c.barProgress = state.progress;
  return c;
}

StartCardContent startCardContent(const WindowState& state) {
  StartCardContent c;
  c.caption = "BEFORE YOU START";
  c.consent = state.uploadsConfigured
                  ? "Starting a Ostvale Benchmark run uploads these results automatically. "
                    "Starting the run is your informed opt-in."
                  : "Uploads are disabled in this build.";
  // Rows stay absent until the machine is read.
  if (state.machine) c.rows = upload::uploadDisclosureLines(*state.machine);
  c.footnote = "The run and its hardware list go to a public, unlisted " + state.serviceHost +
               " run page. No serial number, hostname, file names or password is sent. A "
               "one-way machine hash links repeat runs and is never shown on the page.";
  return c;
}

FooterContent footerContent(const WindowState& state) {
  // The button is enabled only once a run page exists.
  return {"View Results", "arrow.up.right.square", !state.hasUploadedRun,
          state.hasUploadedRun ? "Opens your latest uploaded run page." : "No uploaded run yet."};
}

CardSections cardSections(const std::optional<core::BenchResults>& results,
                          const core::BenchPartialResults& partial) {
  CardSections s;
  // CPU, memory and LLM come whole from one side, so LLM is never taken from partial figures.
  if (results) {
    s.cpu = results->cpu;
    s.memory = results->memory;
    s.llm = results->llm;
  } else {
    s.cpu = partial.cpu;
    s.memory = partial.memory;
  }
  // A finished run whose final results lack a GPU, disk or FPS section still shows the one
  // received during the run.
  s.gpu = results && results->gpu ? results->gpu : partial.gpu;
  s.disk = results && results->disk ? results->disk : partial.disk;
  s.fps = results && results->fps ? results->fps : partial.fps;
  return s;
}

}  // namespace ostvale::app
