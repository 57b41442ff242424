/*
 * Checks verifyLiveResultsPublishing against a scripted benchmark whose progress reports carry
 * each finished section in the opening report of the next phase. The check prints one line the
 * first time each section arrives, a summary at the finish and a PASS or FAIL verdict, and its
 * return value must match that verdict. A clock that steps a quarter second per read keeps the
 * printed times predictable. A run that reports from another thread must end the process.
 */
#include "app/live_results_check.h"

#include <gtest/gtest.h>

#include "tests/app/sample_sections.h"

namespace ostvale::app {
namespace {

using core::BenchPhase;
using core::BenchProgress;
using core::BenchResultUpdate;

// A run that reports as the real one does, with the sections it is given.
struct ScriptedRun {
  // Cleared, these send an empty optional for the GPU or FPS section, which the check does not
  // count as populated.
  bool withGpu = true;
  bool withFps = true;
  bool otherThread = false;

  core::BenchResults operator()(const std::optional<core::SeedInfo>&, render::FPSPreview*,
                                const core::ProgressFn& progress) const {
    progress(BenchProgress(BenchPhase::preflight));
    // The preflight update is not among the sections the check reports, so it adds no line.
    progress(BenchProgress(BenchPhase::cpuSingle, 0, BenchResultUpdate{core::PreflightResults{}}));
    // A report without an update only moves progress and prints nothing.
    progress(BenchProgress(BenchPhase::cpuMulti, 0.5));
    progress(BenchProgress(BenchPhase::memory, 0, BenchResultUpdate{testing::sampleCpu()}));
    progress(BenchProgress(BenchPhase::disk, 0, BenchResultUpdate{testing::sampleMemory()}));
    progress(BenchProgress(BenchPhase::gpuFP32, 0,
                           BenchResultUpdate{std::optional(testing::sampleDisk())}));
    std::optional<core::GPUResults> gpu;
    if (withGpu) gpu = testing::sampleGpu();
    progress(BenchProgress(BenchPhase::gpuFPS, 0, BenchResultUpdate{gpu}));
    std::optional<render::FPSResults> fps;
    if (withFps) fps = testing::sampleFps();
    progress(BenchProgress(BenchPhase::sustained, 0, BenchResultUpdate{fps}));
    progress(BenchProgress(BenchPhase::llm, 0, BenchResultUpdate{extended::ExpandedResults{}}));
    progress(BenchProgress(BenchPhase::finished, 1));
    return {};
  }
};

struct Outcome {
  bool passed;
  std::vector<std::string> lines;
};

Outcome check(ScriptedRun run) {
  Outcome outcome;
  LiveResultsCheckEnvironment environment;
  environment.runBenchmark = run;
  environment.printLine = [&](const std::string& line) { outcome.lines.push_back(line); };
  double t = 0;
  // Each read advances the time by 0.25 s, so the printed times count reads: six sections and the
  // finish give 0.25 through 1.75.
  environment.clock = [&] { return t += 0.25; };
  outcome.passed = verifyLiveResultsPublishing(environment);
  return outcome;
}

TEST(LiveResultsCheck, PassesWhenEverySectionArrivesDuringTheRun) {
  Outcome outcome = check({});
  EXPECT_TRUE(outcome.passed);
  // Each section once, named with the phase whose opening report carried it.
  EXPECT_EQ(
      outcome.lines,
      (std::vector<std::string>{
          "LIVE_RESULTS first CPU populated at 0.25s phase=Measuring RAM bandwidth\u2026",
          "LIVE_RESULTS first MEMORY populated at 0.50s phase=Measuring disk throughput\u2026",
          "LIVE_RESULTS first DISK populated at 0.75s phase=Measuring GPU FP32\u2026",
          "LIVE_RESULTS first GPU populated at 1.00s phase=Rendering FPS at 1080p, 1440p and "
          "4K\u2026",
          "LIVE_RESULTS first FPS populated at 1.25s phase=Running the 60 second sustained "
          "segment\u2026",
          "LIVE_RESULTS first EXPANDED populated at 1.50s phase=Measuring modeled LLM "
          "prefill and decode\u2026",
          "LIVE_RESULTS run finished at 1.75s; populated during run: "
          "CPU,DISK,EXPANDED,FPS,GPU,MEMORY",
          "LIVE_RESULTS_DURING_RUN PASS",
      }));
}

TEST(LiveResultsCheck, SectionsMissingFromTheRunFailIt) {
  Outcome outcome = check({.withGpu = false, .withFps = false});
  EXPECT_FALSE(outcome.passed);
  // The verdict is in the last three lines. With GPU and FPS absent, the finish is the fifth clock
  // read, at 1.25 s, and the missing sections are listed in alphabetical order.
  ASSERT_GE(outcome.lines.size(), 3u);
  EXPECT_EQ(outcome.lines[outcome.lines.size() - 3],
            "LIVE_RESULTS run finished at 1.25s; populated during run: CPU,DISK,EXPANDED,MEMORY");
  EXPECT_EQ(outcome.lines[outcome.lines.size() - 2],
            "LIVE_RESULTS missing during-run sections: FPS,GPU");
  EXPECT_EQ(outcome.lines.back(), "LIVE_RESULTS_DURING_RUN FAIL");
}

TEST(LiveResultsCheckDeathTest, ReportOffTheMainThreadEndsTheProcess) {
  LiveResultsCheckEnvironment environment;
  environment.runBenchmark = [](const std::optional<core::SeedInfo>& seed,
                                render::FPSPreview* preview, const core::ProgressFn& progress) {
    // The scripted run reports from a second thread that is joined before returning, so the
    // references the lambda captures stay valid while the check sees every report arrive off the
    // main thread.
    std::thread([&] { ScriptedRun{}(seed, preview, progress); }).join();
    return core::BenchResults{};
  };
  environment.printLine = [](const std::string&) {};
  environment.clock = [] { return 0.0; };
  EXPECT_DEATH(verifyLiveResultsPublishing(environment), "off the main thread");
}

}  // namespace
}  // namespace ostvale::app
