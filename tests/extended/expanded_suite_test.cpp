/*
 * Drives runExpandedSuite with FakeSuite's scripted steps and checks how the suite combines them.
 * The tests cover the order of the steps and how each step's progress is rescaled into its phase.
 * They also cover which statistics, spread flags and hashes the suite gathers, and which
 * placeholders fill in where a step or input returns nothing. Every step receives the same run
 * seed, derived once from the issued seed text. The last tests pin that derivation and the
 * challenge hash to fixed values.
 */
#include "extended/expanded_suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extended/expanded_placeholders.h"
#include "extended/hashing.h"

namespace ostvale::extended {
namespace {

using core::BenchPhase;

// One progress report cut down to its phase and its fraction within the phase, so whole lists of
// them compare directly.
struct Report {
  BenchPhase phase;
  double within;
};

// Steps that report a little of their own progress, as the real ones do,
// return records marked by the step, and note the seed they were given.
struct FakeSuite {
  std::vector<Report> reports;
  std::vector<uint64_t> seeds;
  // Returned by the inference step; tests set its results or errors before calling run.
  InferenceOutcome inference;
  // Returned as is by the load step; the constructor fills in only its GEMM triple.
  SustainedLoadResult load;
  // Set by the correctness step to record whether it received an inference record.
  bool correctnessSawInference = false;

  // 2.0625 and -0.0625 lie exactly halfway at three decimals and 7.0004 lies just above 7; the
  // suite's figures come out as 2.063, -0.063 and 7.0.
  FakeSuite() { load.gemm = LoadTriple{2.0625, 7.0004, -0.0625}; }

  ExpandedSteps steps() {
    ExpandedSteps s;
    // Every step records its seed, so a test can count the steps run and compare what each one
    // received.
    auto seen = [this](uint64_t seed) { seeds.push_back(seed); };
    // Sends one report through the ProgressFn the suite handed to that step.
    auto say = [](const core::ProgressFn& p, BenchPhase phase, double w) {
      p(core::BenchProgress{phase, w});
    };
    // Twelve evenly spaced reports in the sustained phase, which the suite maps into the first 45
    // percent of that phase.
    s.sustainedCPU = [=](uint64_t seed, const core::ProgressFn& p) {
      seen(seed);
      for (int i = 1; i <= 12; ++i) say(p, BenchPhase::sustained, i / 12.0);
      // PassStats{101, 12, 61} reappears as the cpuMultiSustained statistic, flagged because 12
      // exceeds 10.
      return SustainedCPUResult{100, 95, PassStats{101, 12, 61}, "cpu-hash"};
    };
    s.sustainedLoad = [=, this](uint64_t seed, const core::ProgressFn& p) {
      seen(seed);
      for (double w : {0.1, 0.55, 1.0}) say(p, BenchPhase::sustained, w);
      return load;
    };
    s.memoryExtended = [=](uint64_t seed, const core::ProgressFn& p) {
      seen(seed);
      say(p, BenchPhase::memoryLadder, 0.6);
      say(p, BenchPhase::memoryLadder, 1);
      MemoryExtendedResults m;
      m.readStat = KernelStat{2e10, 5, 5.2, true};  // flagged on its own spread of 5
      m.writeStat = KernelStat{1e10, 1, 5.1, false};
      m.copyStat = KernelStat{3e10, 10, 5.1, false};  // exactly 10: not flagged
      m.outputHash = "memory-hash";
      return m;
    };
    // The CPU pack step sends no progress, so its phase shows only the suite's opening report.
    s.cpuPack = [=](uint64_t seed, const core::ProgressFn&) {
      seen(seed);
      CPUPackResults c;
      c.integerHash = "integer-hash";
      c.compressionHash = "compression-hash";
      c.aesHash = "aes-hash";
      c.shaHash = "sha-hash";
      c.aesStat = KernelStat{4e9, 2, 5.1, false};
      return c;
    };
    s.inference = [=, this](uint64_t seed, const core::ProgressFn&) {
      seen(seed);
      return inference;
    };
    s.cacheLatency = [=](uint64_t seed, const core::ProgressFn& p) {
      seen(seed);
      say(p, BenchPhase::cacheLatency, 0.5);
      say(p, BenchPhase::cacheLatency, 1);
      CacheLatencyResults c;
      c.points = {{8192, 1.5}};
      c.outputHash = "cache-hash";
      return c;
    };
    // The correctness step receives the memory and CPU pack records from the earlier steps and
    // checks that they arrived unchanged.
    s.correctness = [=, this](uint64_t seed, const MemoryExtendedResults& memory,
                              const CPUPackResults& pack,
                              const std::optional<InferenceResults>& inferenceRecord,
                              const core::ProgressFn& p) {
      seen(seed);
      EXPECT_EQ(memory.outputHash, "memory-hash");
      EXPECT_EQ(pack.aesHash, "aes-hash");
      correctnessSawInference = inferenceRecord.has_value();
      say(p, BenchPhase::correctness, 0);
      say(p, BenchPhase::correctness, 1);
      CorrectnessResults c;
      c.seed = runSeedHex(seed);
      // One row built by inferenceRow from the inference record; the inference-check test reads
      // its status from here.
      c.tests = {inferenceRow(inferenceRecord)};
      return c;
    };
    // Returns nothing, so the suite keeps the placeholder transfer record.
    s.gpuExtended = [=](uint64_t seed, const core::ProgressFn&) {
      seen(seed);
      return std::optional<GPUTransferResults>{};
    };
    s.diskExtended = [=](uint64_t seed, const core::ProgressFn& p) {
      seen(seed);
      say(p, BenchPhase::diskExpanded, 0.5);
      // Returns nothing, so the suite keeps the placeholder disk record with its one-point curve;
      // the suite still closes the phase with a report of 1.
      return std::optional<DiskExtendedResults>{};
    };
    return s;
  }

  ExpandedResults run(const std::optional<core::SeedInfo>& seed,
                      const std::optional<core::GPUResults>& gpu,
                      const std::optional<render::FPSResults>& fps) {
    core::CPUResults cpu;
    cpu.singleRate = 50;
    cpu.singleSpreadPercent = 10;  // exactly 10: not flagged
    cpu.multiRate = 400;
    // 11 exceeds 10, so cpuMulti is flagged.
    cpu.multiSpreadPercent = 11;
    return runExpandedSuite(
        seed, cpu, core::MemoryResults{}, gpu, fps,
        [this](const core::BenchProgress& p) {
          EXPECT_FALSE(p.resultUpdate) << "the suite's reports carry no result";
          reports.push_back({p.phase, p.within});
        },
        steps());
  }
};

core::GPUResults sampleGpu() {
  core::GPUResults gpu;
  gpu.fp32 = {1000, 1100, 0.1};  // exactly 0.1: not flagged
  // A spread of 0.2 becomes 20 in the statistic and is flagged, while 0.1 becomes 10 and is not.
  gpu.fp16 = {2000, 2400, 0.2};
  gpu.matmul = {3000, 3000, 0};
  // A spread of 0.05 gives gpuCopy a spread of 5.
  gpu.copy = {90, 95, 0.05};
  return gpu;
}

render::FPSResults sampleFps() {
  render::FPSResults fps;
  auto scene = [](const char* name, int64_t width, int64_t height, double avg, double spread) {
    render::FPSResult r;
    r.name = name;
    r.width = width;
    r.height = height;
    r.avg = avg;
    r.spreadPercent = spread;
    return r;
  };
  // Of these four scenes, only Instancing and Lighting get kernel statistics; Lighting's spread of
  // 15 is flagged.
  fps.scenes = {scene("Instancing", 1920, 1080, 240, 3), scene("Overdraw", 2560, 1440, 120, 2),
                scene("RT Reflections", 1920, 1080, 60, 1), scene("Lighting", 1920, 1080, 144, 15)};
  // The sustained scene and its stability feed SustainedResults, not the scene list.
  fps.sustained = scene("Lighting", 1920, 1080, 58, 0);
  fps.sustainedStabilityPercent = 97;
  return fps;
}

TEST(RunExpandedSuite, ReportsEveryStepInOrderCacheLatencyBeforeCorrectness) {
  FakeSuite fake;
  fake.run(std::nullopt, sampleGpu(), sampleFps());

  // The suite opens the sustained phase with its own report at 0.
  std::vector<Report> expected = {{BenchPhase::sustained, 0}};
  // The CPU pass takes the first 45 percent of the sustained phase: its i-th of 12 reports becomes
  // 0.45 × i / 12, so the last one is 0.45.
  for (int i = 1; i <= 12; ++i) expected.push_back({BenchPhase::sustained, 0.45 * (i / 12.0)});
  // The GPU load fills the rest of the phase; for example, 0.55 becomes 0.45 + 0.55 × 0.55 =
  // 0.7525.
  for (double w : {0.1, 0.55, 1.0}) expected.push_back({BenchPhase::sustained, 0.45 + 0.55 * w});
  // Every later phase except correctness begins with a 0 the fake does not send. Correctness shows
  // just the fake's own 0 and 1, and the disk phase gains a closing 1 the fake never sends.
  const std::vector<Report> rest = {
      {BenchPhase::memoryLadder, 0},   {BenchPhase::memoryLadder, 0.6},
      {BenchPhase::memoryLadder, 1},   {BenchPhase::cpuPack, 0},
      {BenchPhase::inference, 0},      {BenchPhase::cacheLatency, 0},
      {BenchPhase::cacheLatency, 0.5}, {BenchPhase::cacheLatency, 1},
      {BenchPhase::correctness, 0},    {BenchPhase::correctness, 1},
      {BenchPhase::gpuTransfer, 0},    {BenchPhase::diskExpanded, 0},
      {BenchPhase::diskExpanded, 0.5}, {BenchPhase::diskExpanded, 1},
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  // Sizes are checked first, so the indexed comparisons below stay in range.
  ASSERT_EQ(fake.reports.size(), expected.size());
  int stepsBack = 0;
  double last = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fake.reports[i].phase, expected[i].phase);
    EXPECT_NEAR(fake.reports[i].within, expected[i].within, 1e-12);
    // fraction() places a phase and its within-value on one scale for the whole run.
    double fraction = core::BenchProgress{fake.reports[i].phase, fake.reports[i].within}.fraction();
    // Drops on that scale are counted. Cache latency runs before correctness, yet correctness's
    // band lies below it, so the single drop must land on a correctness report.
    if (fraction < last) {
      ++stepsBack;
      EXPECT_EQ(fake.reports[i].phase, BenchPhase::correctness);
    }
    last = fraction;
  }
  EXPECT_EQ(stepsBack, 1) << "the fraction steps back once, into the correctness band";
  // Pins two points of the scale: the end of the CPU pass here and, below, the disk phase's
  // closing 1 at 0.985.
  EXPECT_NEAR(core::BenchProgress(BenchPhase::sustained, 0.45).fraction(), 0.6685, 1e-12);
  EXPECT_DOUBLE_EQ(last, 0.985);
}

TEST(RunExpandedSuite, GathersStatisticsFlagsHashesAndSustainedFigures) {
  FakeSuite fake;
  ExpandedResults r = fake.run(std::nullopt, sampleGpu(), sampleFps());

  // kernelStats iterates in key order, so the collected list comes out sorted.
  std::vector<std::string> keys;
  for (const auto& entry : r.kernelStats) keys.push_back(entry.first);
  const std::vector<std::string> expectedKeys = {
      "cpuAes",        "cpuCompression", "cpuInteger",   "cpuMulti",       "cpuMultiSustained",
      "cpuSha",        "cpuSingle",      "diskRandom4k", "diskSequential", "fpsInstancing",
      "fpsLighting",   "gpuCopy",        "gpuFp16",      "gpuFp32",        "gpuMatmul",
      "inferenceFp16", "inferenceInt8",  "memoryCopy",   "memoryRead",     "memoryWrite"};
  EXPECT_EQ(keys, expectedKeys);  // 18 plus the two 1080p scenes of the four
  // GPU spreads are scaled by 100, so 0.2 becomes 20, which is over 10 and flagged. The second
  // figure of each GPU triple does not enter the statistic.
  EXPECT_EQ(r.kernelStats["gpuFp16"], (KernelStat{2000, 20, 5.1, true}));
  EXPECT_EQ(r.kernelStats["gpuCopy"], (KernelStat{90, 5, 5.1, false}));
  EXPECT_EQ(r.kernelStats["cpuMulti"], (KernelStat{400, 11, 5.1, true}));
  EXPECT_EQ(r.kernelStats["fpsLighting"], (KernelStat{144, 15, 5.1, true}));
  // The pass statistics keep their own 61 seconds instead of 5.1.
  EXPECT_EQ(r.kernelStats["cpuMultiSustained"], (KernelStat{101, 12, 61, true}));
  EXPECT_EQ(r.kernelStats["cpuAes"], (KernelStat{4e9, 2, 5.1, false}));
  // The disk step returned nothing, so its statistic is the placeholder.
  EXPECT_EQ(r.kernelStats["diskRandom4k"], placeholderKernelStat());
  // Only keys whose spread exceeds 10, or whose step set the flag itself as memoryRead's did,
  // appear here, in key order; memoryCopy at exactly 10 stays out.
  EXPECT_EQ(r.spreadFlags, (std::vector<std::string>{"cpuMulti", "cpuMultiSustained", "fpsLighting",
                                                     "gpuFp16", "memoryRead"}));

  // There are no inference, GPU copy or disk hashes because those steps returned nothing;
  // seedChallenge comes from the suite, not from a step.
  const std::vector<std::string> hashKeys = {"cacheLatency", "cpuAes",       "cpuCompression",
                                             "cpuInteger",   "cpuSha",       "cpuSustained",
                                             "memoryLadder", "seedChallenge"};
  std::vector<std::string> gotHashKeys;
  for (const auto& entry : r.outputHashes) gotHashKeys.push_back(entry.first);
  EXPECT_EQ(gotHashKeys, hashKeys);
  EXPECT_EQ(r.outputHashes["cpuSustained"], "cpu-hash");
  EXPECT_EQ(r.outputHashes["cpuSha"], "sha-hash");

  const SustainedResults& s = r.sustained;
  EXPECT_EQ(s.cpuMulti, 100);
  EXPECT_EQ(s.cpuStabilityPercent, 95);
  EXPECT_EQ(s.fpsScene, "Lighting");
  EXPECT_EQ(s.fpsAvg, 58);
  EXPECT_EQ(s.fpsStabilityPercent, 97);
  // The figures are rounded to three decimals with halves going away from zero: 2.0625 becomes
  // 2.063, -0.0625 becomes -0.063, and 7.0004 becomes 7.0.
  EXPECT_EQ(s.gpuGemmBurstGflops, 2.063);
  EXPECT_EQ(s.gpuGemmSustainedGflops, 7.0);
  EXPECT_EQ(s.gpuGemmDropPercent, -0.063);
  // The fake load has no device-read triple, so all three device-read figures are absent.
  EXPECT_FALSE(s.deviceReadBurstGBs || s.deviceReadSustainedGBs || s.deviceReadDropPercent);
  EXPECT_FALSE(s.loadUnavailableReason);
  // Neither value comes from the fake load, which sets only its GEMM triple.
  EXPECT_EQ(s.loadSeconds, 60);
  EXPECT_EQ(s.loadMethod, kSustainedLoadMethod);
  EXPECT_EQ(r.fpsScenes.size(), 4u);
  EXPECT_EQ(r.cacheLatency.outputHash, "cache-hash");
  EXPECT_EQ(r.inference.int8Stat, placeholderKernelStat());
  EXPECT_EQ(r.gpuTransfer.label, "unavailable");
  EXPECT_EQ(r.diskExtended.curve.size(), 1u);
  // Without inference results, the correctness step received no record.
  EXPECT_FALSE(fake.correctnessSawInference);
}

TEST(RunExpandedSuite, NoGpuGivesPlaceholdersAndTheLoadsReason) {
  FakeSuite fake;
  // No GEMM or device-read triple, only the no-device reason.
  fake.load = SustainedLoadResult{std::nullopt, std::nullopt, kSustainedNoDeviceReason};
  ExpandedResults r = fake.run(std::nullopt, std::nullopt, std::nullopt);

  for (const char* key : {"gpuFp32", "gpuFp16", "gpuMatmul", "gpuCopy"}) {
    EXPECT_EQ(r.kernelStats[key], placeholderKernelStat()) << key;
  }
  // The gpuCopy hash is absent as well as the two inference hashes.
  for (const char* key : {"inferenceInt8", "inferenceFp16", "gpuCopy"}) {
    EXPECT_EQ(r.outputHashes.count(key), 0u) << key;
  }
  EXPECT_EQ(r.inference.int8Gops, 1);
  EXPECT_FALSE(r.inference.toleranceOk);
  EXPECT_EQ(r.gpuTransfer.label, "unavailable");
  EXPECT_TRUE(r.gpuTransfer.unifiedMemory);
  const SustainedResults& s = r.sustained;
  EXPECT_FALSE(s.gpuGemmBurstGflops || s.gpuGemmSustainedGflops || s.gpuGemmDropPercent ||
               s.deviceReadBurstGBs || s.deviceReadSustainedGBs || s.deviceReadDropPercent);
  EXPECT_EQ(s.loadUnavailableReason, "no Vulkan device is available for the sustained load");
  // No scenes either: no scene entries and the sustained scene's defaults.
  EXPECT_TRUE(r.fpsScenes.empty());
  EXPECT_EQ(std::count_if(r.kernelStats.begin(), r.kernelStats.end(),
                          [](const auto& e) { return e.first.starts_with("fps"); }),
            0);
  // 18 statistics with no scenes: the 20 of the full run minus the two fps entries.
  EXPECT_EQ(r.kernelStats.size(), 18u);
  // Without frame results, the sustained scene keeps its defaults: the name Instancing and zeros.
  EXPECT_EQ(s.fpsScene, "Instancing");
  EXPECT_EQ(s.fpsAvg, 0);
  EXPECT_EQ(s.fpsStabilityPercent, 0);
}

TEST(RunExpandedSuite, ScenesWithoutASustainedRunKeepTheirStability) {
  FakeSuite fake;
  render::FPSResults fps = sampleFps();
  fps.sustained.reset();
  ExpandedResults r = fake.run(std::nullopt, sampleGpu(), fps);
  EXPECT_EQ(r.sustained.fpsScene, "Instancing");
  EXPECT_EQ(r.sustained.fpsAvg, 0);
  // The stability figure comes from the scene results even without a sustained scene, while the
  // average stays 0.
  EXPECT_EQ(r.sustained.fpsStabilityPercent, 97);
}

TEST(RunExpandedSuite, AnInferenceResultReplacesItsPlaceholder) {
  FakeSuite fake;
  InferenceResults inference;
  inference.int8Stat = KernelStat{5e9, 1, 5.2, false};
  inference.int8Hash = "int8-hash";
  inference.fp16Hash = "fp16-hash";
  // Setting results makes the inference step return them.
  fake.inference.results = inference;
  ExpandedResults r = fake.run(std::nullopt, sampleGpu(), std::nullopt);
  EXPECT_EQ(r.outputHashes["inferenceInt8"], "int8-hash");
  EXPECT_EQ(r.outputHashes["inferenceFp16"], "fp16-hash");
  EXPECT_EQ(r.kernelStats["inferenceInt8"], inference.int8Stat);
  // Because results exist, the correctness step receives the record.
  EXPECT_TRUE(fake.correctnessSawInference);
}

// The check's errors outlive a timed dispatch that fails after them: out of
// tolerance they fail the row, whose status voids the inference scores;
// within it the proxy simply did not run.
TEST(RunExpandedSuite, AFailedInferenceCheckStaysFailedWhenTheTimingFails) {
  // In these InferenceErrors values, the second figure surfaces as fp16Mae and the third is
  // toleranceOk.
  const struct {
    const char* name;
    InferenceErrors errors;
    const char* status;
  } cases[] = {
      {"out of tolerance", {0.25, 0.5, false}, "failed"},
      {"within tolerance", {0, 0, true}, "unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSuite fake;
    // Only errors are set and results stay empty, as when the timed dispatch fails.
    fake.inference.errors = c.errors;
    ExpandedResults r = fake.run(std::nullopt, sampleGpu(), std::nullopt);
    ASSERT_EQ(r.correctness.tests.size(), 1u);
    EXPECT_EQ(r.correctness.tests[0].status, c.status);
    // Without a timing result the record stays the placeholder, so toleranceOk is false whatever
    // the check found; fp16Mae still carries the check's 0.5 when out of tolerance.
    EXPECT_FALSE(r.inference.toleranceOk);
    EXPECT_EQ(r.inference.fp16Mae, c.errors.toleranceOk ? 0 : 0.5);
    EXPECT_EQ(r.kernelStats["inferenceInt8"], placeholderKernelStat());
    EXPECT_EQ(r.outputHashes.count("inferenceInt8"), 0u);
  }
}

TEST(RunExpandedSuite, EveryTestGetsTheRunSeedOfTheIssuedText) {
  FakeSuite noSeed;
  ExpandedResults r = noSeed.run(std::nullopt, std::nullopt, std::nullopt);
  // Nine steps, each handed the same seed.
  ASSERT_EQ(noSeed.seeds.size(), 9u);
  // Without seed info, the suite derives the seed from 32 zeros, the same text its challenge hash
  // uses.
  const uint64_t zeros = expandedRunSeed("00000000000000000000000000000000");
  for (uint64_t seed : noSeed.seeds) EXPECT_EQ(seed, zeros);
  EXPECT_EQ(r.outputHashes["seedChallenge"], seedChallengeHash("00000000000000000000000000000000"));

  FakeSuite issued;
  core::SeedInfo info;
  info.seed = "ABCDEF0123";
  r = issued.run(info, std::nullopt, std::nullopt);
  // The issued text is hashed as given, upper case included, while the challenge hash is taken of
  // its lower-cased form.
  EXPECT_EQ(issued.seeds.front(), expandedRunSeed("ABCDEF0123"));
  EXPECT_EQ(r.outputHashes["seedChallenge"], seedChallengeHash("abcdef0123"));
  // The correctness step writes runSeedHex of the seed it received, which shows that same derived
  // seed.
  EXPECT_EQ(r.correctness.seed, runSeedHex(expandedRunSeed("ABCDEF0123")));
}

// Both feed hashes a service recomputes, so a build keeps its start value,
// multiplier and prefix: values worked out apart from the program, from
// 0xcbf29ce484222325, 131 and "ostvale-seed-challenge".
TEST(ExpandedRunSeed, TheBuildsDerivationAndPrefix) {
  EXPECT_EQ(expandedRunSeed("ABCDEF0123"), 0x18a3c94f0e8afe4eull);
  EXPECT_EQ(expandedRunSeed(kNoSeedText), 0x715f8fcac20b77a5ull);
  EXPECT_EQ(seedChallengeHash("ABCDEF0123"),
            "499ff27e230cce4451d6a47b71f024a21965e90b382a53e435d77291cbb434d9");
}

TEST(ExpandedRunSeed, UpperCaseHashedAsIsChallengeLowerCased) {
  EXPECT_NE(expandedRunSeed("ABCDEF"), expandedRunSeed("abcdef"));
  EXPECT_NE(expandedRunSeed(""), expandedRunSeed("0"));
  EXPECT_EQ(seedChallengeHash("ABCDEF"), seedChallengeHash("abcdef"));
  // A fixed prefix comes first: not the bare text's digest.
  EXPECT_NE(seedChallengeHash("abcdef"), sha256Hex("abcdef"));
  EXPECT_EQ(seedChallengeHash("abcdef").size(), 64u);
}

TEST(ExpandedRunSeed, ADerivedZeroBecomesOne) {
  // The derivation is h = h x m + byte from a fixed start. Read m and the
  // start's contribution off the function itself, then choose the bytes
  // (digits in base m) that bring h to exactly 0.
  const uint64_t m =
      expandedRunSeed(std::string("\x01\x00", 2)) - expandedRunSeed(std::string("\x00\x00", 2));
  // m must fit as a byte digit for the construction below to work.
  ASSERT_GE(m, 2u);
  ASSERT_LE(m, 256u);
  size_t length = 1;
  // Counts base-m digits until m^length exceeds the largest 64-bit value, with a 128-bit power so
  // the product cannot wrap. For m = 131 this gives length 10, since 131^9 is about 1.14e19 and
  // 131^10 about 1.49e21.
  for (unsigned __int128 power = m; power <= ~uint64_t{0}; power *= m) ++length;
  // With all-zero bytes only the start contributes, so the bytes' digits must add its negation mod
  // 2^64 to bring h to 0.
  uint64_t remaining = 0 - expandedRunSeed(std::string(length, '\0'));
  std::string text(length, '\0');
  // Writes remaining in base m, least significant digit into the last byte; each digit is below m
  // and so fits in a char.
  for (size_t i = length; i-- > 0;) {
    text[i] = static_cast<char>(remaining % m);
    remaining /= m;
  }
  // All of remaining has been spent, which holds because m^length exceeds every 64-bit value.
  ASSERT_EQ(remaining, 0u);
  // The derived 0 is reported as 1.
  EXPECT_EQ(expandedRunSeed(text), 1u);
  std::string next = text;
  // Adds 2 to the last digit, moving h from 0 to 2.
  next.back() = static_cast<char>(static_cast<unsigned char>(next.back()) + 2);
  EXPECT_EQ(expandedRunSeed(next), 2u);  // the text's neighbours are not clamped

  FakeSuite fake;
  core::SeedInfo info;
  info.seed = text;
  fake.run(info, std::nullopt, std::nullopt);
  // The suite hands that clamped value of 1 to its steps.
  EXPECT_EQ(fake.seeds.front(), 1u);
}

}  // namespace
}  // namespace ostvale::extended
