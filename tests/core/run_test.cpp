/*
 * Drives runBenchmark with fake steps, so the order of steps and reports can be checked without
 * real workloads. FakeRun builds a RunSteps whose lambdas sleep, report a little progress and
 * record the seed and the GPU result they were handed. Its run method logs every progress report
 * with the thread it arrived on and the kind of any attached result update. The tests compare that
 * log with the exact expected sequence, and check the split between preflight and timed total, the
 * no-GPU and no-seed path, the disk reason, and a run with no callback.
 */
#include "core/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/timing.h"

namespace ostvale::core {
namespace {

using Kind = BenchResultUpdate::Kind;

// One progress report as the callback saw it: kind is set only when the report carried a result
// update, and thread records where the callback ran.
struct Report {
  BenchPhase phase;
  double within;
  std::optional<Kind> kind;
  std::thread::id thread;
};

// Steps that report a little of their own progress, as the real ones do,
// and record what the run handed them.
struct FakeRun {
  std::vector<Report> reports;
  // Starts non-null so that a nullopt after a seedless run proves the LLM step was called and
  // handed no seed.
  std::optional<std::string> llmSeed = "not called";
  std::optional<SeedInfo> expandedSeed;
  // Starts true, so the no-GPU test passes only if the extended step ran and saw no GPU result.
  bool expandedSawGpu = true;
  // Stays unset until a gpu-kind update arrives, then records whether that update held results.
  std::optional<bool> gpuUpdateHadPayload;
  // The timing test uses this sleep as a lower bound for the preflight section and subtracts it
  // from the wall time to bound the timed total.
  double preflightSleep = 0.2;

  RunSteps steps(bool withGpu) {
    RunSteps s;
    s.preflight = [this] {
      std::this_thread::sleep_for(std::chrono::duration<double>(preflightSleep));
      PreflightResults p;
      p.freeDiskGB = 7;
      return p;
    };
    s.cpu = [](const ProgressFn& p) {
      p(BenchProgress{BenchPhase::cpuSingle, 0});
      p(BenchProgress{BenchPhase::cpuMulti, 1});
      CPUResults r;
      r.blocks = 16;
      return r;
    };
    s.memory = [](const ProgressFn& p) {
      p(BenchProgress{BenchPhase::memory, 1});
      return MemoryResults{};
    };
    s.disk = [](const ProgressFn&) { return DiskOutcome{DiskResults{}, ""}; };
    // With withGpu false the step returns an empty optional and makes no report, as on a machine
    // without a usable GPU.
    s.gpu = [withGpu](const ProgressFn& p) {
      if (!withGpu) return std::optional<GPUResults>{};
      p(BenchProgress{BenchPhase::gpuCopy, 1});
      return std::optional<GPUResults>(GPUResults{});
    };
    s.fps = [](const PhaseProgressFn& p, render::FPSPreview*) {
      p(BenchPhase::gpuFPS, 0.5);
      return std::optional<render::FPSResults>{};
    };
    // Checking cpu.blocks against the 16 set by the cpu step proves that earlier results are
    // threaded into this step.
    s.expanded = [this](const std::optional<SeedInfo>& seed, const CPUResults& cpu,
                        const MemoryResults&, const std::optional<GPUResults>& gpu,
                        const std::optional<render::FPSResults>&, const ProgressFn& p) {
      EXPECT_EQ(cpu.blocks, 16);
      expandedSeed = seed;
      expandedSawGpu = gpu.has_value();
      p(BenchProgress{BenchPhase::cacheLatency, 1});
      p(BenchProgress{BenchPhase::correctness, 1});
      return extended::ExpandedResults{};
    };
    s.llm = [this](const std::optional<std::string>& seed, const PhaseProgressFn& p) {
      llmSeed = seed;
      p(BenchPhase::llm, 0.5);
      return std::optional<llm::LlmResults>(llm::LlmResults{});
    };
    return s;
  }

  BenchResults run(const std::optional<SeedInfo>& seed, bool withGpu) {
    return runBenchmark(
        seed, nullptr,
        [this](const BenchProgress& p) {
          std::optional<Kind> kind;
          // Plain progress reports have no resultUpdate, and for them kind stays nullopt.
          if (p.resultUpdate) kind = p.resultUpdate->kind();
          // A gpu update carries an optional GPUResults, and whether it is filled tells a run with
          // a GPU from one without.
          if (kind == Kind::gpu)
            gpuUpdateHadPayload =
                std::get<std::optional<GPUResults>>(p.resultUpdate->payload).has_value();
          reports.push_back({p.phase, p.within, kind, std::this_thread::get_id()});
        },
        steps(withGpu));
  }
};

TEST(RunBenchmark, ReportsEveryStepInOrderWithThePreviousResult) {
  FakeRun fake;
  SeedInfo seed{"id-1", "seed-text", "", "", 180};
  BenchResults results = fake.run(seed, true);

  // Each step opens with a report at within 0 that carries the previous step's result update,
  // followed by the step's own reports. Preflight and disk make none of their own, the extended
  // phase opens as sustained, and the final finished report carries no update. The thread field is
  // ignored here and checked below.
  const std::vector<Report> expected = {
      {BenchPhase::preflight, 0, std::nullopt, {}},
      {BenchPhase::cpuSingle, 0, Kind::preflight, {}},
      {BenchPhase::cpuSingle, 0, std::nullopt, {}},
      {BenchPhase::cpuMulti, 1, std::nullopt, {}},
      {BenchPhase::memory, 0, Kind::cpu, {}},
      {BenchPhase::memory, 1, std::nullopt, {}},
      {BenchPhase::disk, 0, Kind::memory, {}},
      {BenchPhase::gpuFP32, 0, Kind::disk, {}},
      {BenchPhase::gpuCopy, 1, std::nullopt, {}},
      {BenchPhase::gpuFPS, 0, Kind::gpu, {}},
      {BenchPhase::gpuFPS, 0.5, std::nullopt, {}},
      {BenchPhase::sustained, 0, Kind::fps, {}},
      {BenchPhase::cacheLatency, 1, std::nullopt, {}},
      {BenchPhase::correctness, 1, std::nullopt, {}},
      {BenchPhase::llm, 0, Kind::expanded, {}},
      {BenchPhase::llm, 0.5, std::nullopt, {}},
      {BenchPhase::finished, 1, std::nullopt, {}},
  };
  ASSERT_EQ(fake.reports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fake.reports[i].phase, expected[i].phase);
    EXPECT_EQ(fake.reports[i].within, expected[i].within);
    EXPECT_EQ(fake.reports[i].kind, expected[i].kind);
    // Reports made inside the steps still reach the callback on the calling thread.
    EXPECT_EQ(fake.reports[i].thread, std::this_thread::get_id());
  }

  // The seed is passed through whole to the extended suite, as text to the
  // LLM suite, and into the record; the LLM result travels in no report.
  ASSERT_TRUE(fake.expandedSeed.has_value());
  EXPECT_EQ(fake.expandedSeed->id, "id-1");
  EXPECT_EQ(fake.llmSeed, std::optional<std::string>("seed-text"));
  ASSERT_TRUE(results.seed.has_value());
  EXPECT_EQ(results.seed->seed, "seed-text");
  EXPECT_TRUE(results.expanded.has_value());
  EXPECT_TRUE(results.llm.has_value());
  EXPECT_EQ(results.preflight.freeDiskGB, 7);
  EXPECT_EQ(results.cpu.blocks, 16);

  // Keys come out in alphabetical order, not run order, with one per step and none negative.
  std::vector<std::string> keys;
  for (const auto& [key, seconds] : results.sectionSeconds) {
    keys.push_back(key);
    EXPECT_GE(seconds, 0) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "disk", "expanded", "fps", "gpu", "llm",
                                            "memory", "preflight"}));
}

// With a 0.2 s preflight sleep, the preflight section is at least 0.2 s while results.seconds must
// fit within the wall time minus 0.2 s.
TEST(RunBenchmark, TimedTotalStartsAfterThePreflight) {
  FakeRun fake;
  double start = now();
  BenchResults results = fake.run(std::nullopt, true);
  double wall = now() - start;
  EXPECT_GE(results.sectionSeconds["preflight"], fake.preflightSleep);
  EXPECT_LE(results.seconds, wall - fake.preflightSleep);
  EXPECT_GE(results.seconds, 0);
}

TEST(RunBenchmark, WithoutGpuOrSeedTheRunStillEnds) {
  FakeRun fake;
  // No sleep is needed here, since this test does not look at timing.
  fake.preflightSleep = 0;
  BenchResults results = fake.run(std::nullopt, false);
  EXPECT_FALSE(results.gpu.has_value());
  EXPECT_FALSE(results.seed.has_value());
  EXPECT_FALSE(fake.expandedSawGpu);
  EXPECT_EQ(fake.llmSeed, std::nullopt);

  // The only gpuFPS report with a result update is the one opening that step; it must still be of
  // gpu kind even though the GPU step returned nothing.
  auto opensFps = std::find_if(fake.reports.begin(), fake.reports.end(), [](const Report& r) {
    return r.phase == BenchPhase::gpuFPS && r.kind;
  });
  ASSERT_NE(opensFps, fake.reports.end());
  EXPECT_EQ(opensFps->kind, Kind::gpu);
  EXPECT_EQ(fake.gpuUpdateHadPayload, std::optional<bool>(false));
  EXPECT_EQ(fake.reports.back().phase, BenchPhase::finished);
  EXPECT_EQ(fake.reports.back().within, 1);
  EXPECT_FALSE(fake.reports.back().kind.has_value());
}

TEST(RunBenchmark, CarriesTheDiskReasonIntoTheResults) {
  FakeRun fake;
  fake.preflightSleep = 0;
  RunSteps steps = fake.steps(true);
  // The reason the skipped disk step gives is copied verbatim into diskUnavailableReason.
  steps.disk = [](const ProgressFn&) { return DiskOutcome{std::nullopt, kDiskInMemory}; };
  BenchResults results = runBenchmark(std::nullopt, nullptr, {}, steps);
  EXPECT_FALSE(results.disk.has_value());
  EXPECT_EQ(results.diskUnavailableReason, kDiskInMemory);

  // A measured disk with an empty reason leaves the reason empty.
  steps.disk = [](const ProgressFn&) { return DiskOutcome{DiskResults{}, ""}; };
  results = runBenchmark(std::nullopt, nullptr, {}, steps);
  EXPECT_TRUE(results.disk.has_value());
  EXPECT_EQ(results.diskUnavailableReason, "");
}

TEST(RunBenchmark, RunsWithoutAProgressCallback) {
  FakeRun fake;
  fake.preflightSleep = 0;
  // An empty progress function is accepted, and all eight sections are still timed.
  BenchResults results = runBenchmark(std::nullopt, nullptr, {}, fake.steps(true));
  EXPECT_EQ(results.sectionSeconds.size(), 8u);
}

}  // namespace
}  // namespace ostvale::core
