/*
 * Builds the program's run steps from the core defaults. The fps, expanded and llm steps are
 * replaced with lambdas that forward each step's arguments to the render, expanded and LLM suites.
 * Every other step stays as coreRunSteps sets it.
 */
#include "app/program_steps.h"

#include "extended/expanded_suite.h"
#include "llm/llm_suite.h"
#include "render/fps_run.h"

namespace ostvale::app {

core::RunSteps programRunSteps() {
  core::RunSteps steps = core::coreRunSteps();
  steps.fps = [](const core::PhaseProgressFn& progress, render::FPSPreview* preview) {
    return render::runFPS(progress, preview);
  };
  steps.expanded = [](const std::optional<core::SeedInfo>& seed, const core::CPUResults& cpu,
                      const core::MemoryResults& memory, const std::optional<core::GPUResults>& gpu,
                      const std::optional<render::FPSResults>& fps,
                      const core::ProgressFn& progress) {
    return extended::runExpandedSuite(seed, cpu, memory, gpu, fps, progress);
  };
  steps.llm = [](const std::optional<std::string>& seed, const core::PhaseProgressFn& progress) {
    // The suite's result is wrapped in the optional type that this step returns.
    return std::optional<llm::LlmResults>(llm::runLlmSuite(seed, progress));
  };
  return steps;
}

}  // namespace ostvale::app
