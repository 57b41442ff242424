/*
 * Builds and runs the fixed sequence of benchmark sections: preflight, CPU, memory, disk, GPU,
 * FPS, extended and LLM. coreRunSteps wires the core's measurements into a RunSteps; it stubs the
 * scene and LLM steps as empty and the extended step as a placeholder record. runBenchmark calls
 * the steps one after another on the calling thread and times each section into sectionSeconds. At
 * the start of each section it sends a progress report that carries the previous section's result.
 * It then gathers everything into a BenchResults.
 */
#include "core/run.h"

#include "core/timing.h"
#include "extended/expanded_placeholders.h"

namespace ostvale::core {

RunSteps coreRunSteps(const CoreRunConfig& config) {
  RunSteps steps;
  // Each lambda captures its own copy of config, so the returned steps stay valid after the
  // caller's config is gone.
  steps.preflight = [config] { return runPreflight(config.preflight); };
  steps.cpu = [config](const ProgressFn& p) { return runCPU(p, config.cpu); };
  steps.memory = [config](const ProgressFn& p) { return runMemory(p, config.memory); };
  steps.disk = [config](const ProgressFn& p) { return measureDisk(p, config.disk); };
  steps.gpu = [config](const ProgressFn& p) { return runGPU(p, config.gpu); };
  steps.fps = [](const PhaseProgressFn&, render::FPSPreview*) {
    return std::optional<render::FPSResults>{};
  };
  // The generic parameters accept whatever argument types the std::function signature of
  // RunSteps::expanded passes.
  steps.expanded = [](const auto&, const auto&, const auto&, const auto&, const auto&,
                      const ProgressFn&) { return extended::placeholderExpandedResults(); };
  steps.llm = [](const std::optional<std::string>&, const PhaseProgressFn&) {
    return std::optional<llm::LlmResults>{};
  };
  return steps;
}

BenchResults runBenchmark(const std::optional<SeedInfo>& seed, render::FPSPreview* preview,
                          const ProgressFn& progress, const RunSteps& steps) {
  // Every report goes through here, so a missing progress callback silently drops all reports.
  auto report = [&](BenchPhase phase, double within, std::optional<BenchResultUpdate> update) {
    if (progress) progress(BenchProgress{phase, within, std::move(update)});
  };
  // The FPS and LLM steps report only a phase and a fraction; this turns those into BenchProgress
  // reports with no result update.
  PhaseProgressFn phaseProgressAdapter = [&](BenchPhase phase, double within) {
    report(phase, within, std::nullopt);
  };
  // A step given no callback reports into this no-op.
  ProgressFn forward = progress ? progress : [](const BenchProgress&) {};

  std::map<std::string, double> sectionSeconds;
  // Each section key stores the time from `since` to now, so a key seen twice keeps only its last
  // timing.
  auto mark = [&](const std::string& key, double since) { sectionSeconds[key] = now() - since; };

  double t0 = now();
  report(BenchPhase::preflight, 0, std::nullopt);
  PreflightResults preflight = steps.preflight();
  mark("preflight", t0);

  // The total run time starts after the preflight, so results.seconds leaves the preflight out but
  // includes the LLM section.
  double benchStart = now();
  double s = now();
  // The cpuSingle report carries the preflight result. Each later phase report likewise carries
  // the result of the section just finished.
  report(BenchPhase::cpuSingle, 0, BenchResultUpdate{preflight});
  CPUResults cpu = steps.cpu(forward);
  mark("cpu", s);

  s = now();
  report(BenchPhase::memory, 0, BenchResultUpdate{cpu});
  MemoryResults memory = steps.memory(forward);
  mark("memory", s);

  s = now();
  report(BenchPhase::disk, 0, BenchResultUpdate{memory});
  DiskOutcome diskOutcome = steps.disk(forward);
  std::optional<DiskResults> disk = std::move(diskOutcome.results);
  mark("disk", s);

  s = now();
  report(BenchPhase::gpuFP32, 0, BenchResultUpdate{disk});
  std::optional<GPUResults> gpu = steps.gpu(forward);
  mark("gpu", s);

  s = now();
  report(BenchPhase::gpuFPS, 0, BenchResultUpdate{gpu});
  std::optional<render::FPSResults> fps = steps.fps(phaseProgressAdapter, preview);
  mark("fps", s);

  s = now();
  report(BenchPhase::sustained, 0, BenchResultUpdate{fps});
  extended::ExpandedResults expanded = steps.expanded(seed, cpu, memory, gpu, fps, forward);
  mark("expanded", s);

  s = now();
  report(BenchPhase::llm, 0, BenchResultUpdate{expanded});
  std::optional<std::string> seedText;
  // The LLM step receives only the seed text, and nothing when there is no seed.
  if (seed) seedText = seed->seed;
  std::optional<llm::LlmResults> llmResults = steps.llm(seedText, phaseProgressAdapter);
  mark("llm", s);

  // The finished report has fraction 1 and carries no update.
  report(BenchPhase::finished, 1, std::nullopt);

  BenchResults results;
  results.cpu = std::move(cpu);
  results.memory = std::move(memory);
  results.disk = std::move(disk);
  // A failure reason is kept only when the disk result is absent; otherwise the reason stays
  // empty.
  if (!results.disk) results.diskUnavailableReason = std::move(diskOutcome.reason);
  results.gpu = std::move(gpu);
  results.fps = std::move(fps);
  results.seconds = now() - benchStart;
  results.preflight = std::move(preflight);
  results.expanded = std::move(expanded);
  results.llm = std::move(llmResults);
  results.seed = seed;
  results.sectionSeconds = std::move(sectionSeconds);
  return results;
}

}  // namespace ostvale::core
