/*
 * Runs the extended benchmark tests one after another and builds one ExpandedResults from them. A
 * run seed and a seed-challenge hash are derived from the issued seed text, and every step
 * receives that seed and a progress callback. Each step's output hashes, records and repeat
 * statistics are copied into the result. Steps come from an ExpandedSteps table, so any of them
 * can be swapped, and optional steps that return nothing are replaced by placeholders. After the
 * tests, the base CPU, GPU and 1080p scene figures join the statistics map, and every statistic
 * over 10 percent spread or already flagged is listed in spreadFlags.
 */
#include "extended/expanded_suite.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/numeric.h"
#include "extended/disk_extended.h"
#include "extended/expanded_placeholders.h"
#include "extended/hashing.h"

namespace ostvale::extended {
namespace {

// The run seed's hash: start value and multiplier. Every output hash depends
// on them, so they are fixed for a build.
constexpr uint64_t kRunSeedStart = 0xcbf29ce484222325ull;
constexpr uint64_t kRunSeedMultiplier = 131;

// Placed before the lower-cased seed text in the seed challenge (22
// characters); fixed for a build.
constexpr std::string_view kSeedChallengePrefix = "ostvale-seed-challenge";
static_assert(kSeedChallengePrefix.size() == 22);

// The scenes whose 1080p results join the repeat statistics.
constexpr std::array<std::string_view, 4> kStatScenes = {"Instancing", "Overdraw", "Lighting",
                                                         "Particles"};

using core::BenchPhase;

// Wraps a base-test figure as a KernelStat: the median, the spread in percent, a fixed 5.1 in the
// third field, and the caller's flag.
KernelStat copiedStat(double median, double spreadPercent, bool flagged) {
  return KernelStat{median, spreadPercent, 5.1, flagged};
}

// Adds one statistic per Throughput field named in rows. With no GPU results each key still gets
// the placeholder, so the map always holds all four keys.
void addGpuStats(std::map<std::string, KernelStat>& stats,
                 const std::optional<core::GPUResults>& gpu) {
  // Pairs of output key and pointer to a GPUResults member, so one loop handles all four
  // throughputs.
  const std::pair<const char*, const core::Throughput core::GPUResults::*> rows[] = {
      {"gpuFp32", &core::GPUResults::fp32},
      {"gpuFp16", &core::GPUResults::fp16},
      {"gpuMatmul", &core::GPUResults::matmul},
      {"gpuCopy", &core::GPUResults::copy},
  };
  for (const auto& [key, field] : rows) {
    if (!gpu) {
      stats[key] = placeholderKernelStat();
      continue;
    }
    const core::Throughput& t = (*gpu).*field;
    // The spread arrives as a fraction, so it is stored times 100 and flagged above 0.1. For
    // example, 0.12 becomes 12 percent and is flagged.
    stats[key] = copiedStat(t.sustained, t.spread * 100, t.spread > 0.1);
  }
}

// Absent when the triple is absent; otherwise the chosen field, selected through the member
// pointer, goes through core::roundTo with 3.
std::optional<double> rounded(const std::optional<LoadTriple>& triple, double LoadTriple::*field) {
  if (!triple) return std::nullopt;
  return core::roundTo((*triple).*field, 3);
}

// CPU rate and stability are always copied. FPS fields are filled only when baseline FPS results
// exist, and the scene name and average only when a sustained scene is present. Each of the six
// load figures is empty when its triple is empty.
SustainedResults sustainedResults(const SustainedCPUResult& cpu, const SustainedLoadResult& load,
                                  const std::optional<render::FPSResults>& fps) {
  SustainedResults s;
  s.cpuMulti = cpu.rate;
  s.cpuStabilityPercent = cpu.stability;
  if (fps) {
    s.fpsStabilityPercent = fps->sustainedStabilityPercent;
    if (fps->sustained) {
      s.fpsScene = fps->sustained->name;
      s.fpsAvg = fps->sustained->avg;
    }
  }
  s.gpuGemmBurstGflops = rounded(load.gemm, &LoadTriple::burst);
  s.gpuGemmSustainedGflops = rounded(load.gemm, &LoadTriple::sustained);
  s.gpuGemmDropPercent = rounded(load.gemm, &LoadTriple::drop);
  s.deviceReadBurstGBs = rounded(load.read, &LoadTriple::burst);
  s.deviceReadSustainedGBs = rounded(load.read, &LoadTriple::sustained);
  s.deviceReadDropPercent = rounded(load.read, &LoadTriple::drop);
  // Fixed at 60 here, not read from the load result or its config.
  s.loadSeconds = 60;
  s.loadMethod = kSustainedLoadMethod;
  s.loadUnavailableReason = load.reason;
  return s;
}

}  // namespace

// Each lambda captures its part of config by value, so the returned steps keep working after
// config is gone.
ExpandedSteps expandedSuiteSteps(const ExpandedSuiteConfig& config) {
  ExpandedSteps steps;
  steps.sustainedCPU = [c = config.sustainedCPU](uint64_t seed, const core::ProgressFn& p) {
    return runSustainedCPU(seed, p, c);
  };
  steps.sustainedLoad = [c = config.sustainedLoad](uint64_t seed, const core::ProgressFn& p) {
    return runSustainedLoad(seed, p, c);
  };
  steps.memoryExtended = [c = config.memory](uint64_t seed, const core::ProgressFn& p) {
    return runMemoryExtended(seed, p, c);
  };
  steps.cpuPack = [c = config.cpuPack](uint64_t seed, const core::ProgressFn& p) {
    return runCPUPack(seed, p, c);
  };
  steps.inference = [c = config.inference](uint64_t seed, const core::ProgressFn& p) {
    return runInference(seed, p, c);
  };
  steps.cacheLatency = [c = config.cacheLatency](uint64_t seed, const core::ProgressFn& p) {
    return runCacheLatency(seed, p, c);
  };
  // The correctness step is the only one that takes earlier results; the suite passes it the
  // memory, CPU-pack and checked inference records.
  steps.correctness = [c = config.correctness](uint64_t seed, const MemoryExtendedResults& memory,
                                               const CPUPackResults& cpuPack,
                                               const std::optional<InferenceResults>& inference,
                                               const core::ProgressFn& p) {
    return runComputeCorrectness(seed, memory, cpuPack, inference, p, c);
  };
  steps.gpuExtended = [c = config.gpuTransfer](uint64_t seed, const core::ProgressFn& p) {
    return runGPUExtended(seed, p, c);
  };
  steps.diskExtended = [c = config.disk](uint64_t seed, const core::ProgressFn& p) {
    return runDiskExtended(seed, p, c);
  };
  return steps;
}

// Wrapping 64-bit multiply-and-add over the bytes read as unsigned, so a byte above 127 adds 128
// to 255 rather than a negative value. Empty text returns kRunSeedStart. A 0 result is replaced by
// 1.
uint64_t expandedRunSeed(std::string_view seedText) {
  uint64_t h = kRunSeedStart;
  for (char c : seedText) h = h * kRunSeedMultiplier + static_cast<unsigned char>(c);
  return h == 0 ? 1 : h;
}

std::string seedChallengeHash(std::string_view seedText) {
  std::string text(kSeedChallengePrefix);
  // ASCII letters only, whatever the process's locale: issued seeds are
  // hexadecimal text, and other bytes pass unchanged.
  for (char c : seedText) text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return sha256Hex(text);
}

ExpandedResults runExpandedSuite(const std::optional<core::SeedInfo>& seed,
                                 const core::CPUResults& baselineCPU,
                                 const core::MemoryResults& /*baselineMemory*/,
                                 const std::optional<core::GPUResults>& baselineGpu,
                                 const std::optional<render::FPSResults>& baselineFPS,
                                 const core::ProgressFn& progress, const ExpandedSteps& steps) {
  // An empty callback is replaced by a no-op, so every later report can call forward without a
  // check.
  const core::ProgressFn forward = progress ? progress : [](const core::BenchProgress&) {};
  auto report = [&](BenchPhase phase, double within) {
    forward(core::BenchProgress{phase, within});
  };
  // The sustained phase is shared: the CPU test fills its first 45 percent.
  auto scaled = [&](double offset, double scale) {
    return core::ProgressFn([&forward, offset, scale](const core::BenchProgress& p) {
      forward(core::BenchProgress{BenchPhase::sustained, offset + scale * p.within});
    });
  };

  // With no issued seed, both the run seed and the challenge are derived from kNoSeedText.
  const std::string seedText = seed ? seed->seed : kNoSeedText;
  const uint64_t runSeed = expandedRunSeed(seedText);
  ExpandedResults r;
  r.outputHashes["seedChallenge"] = seedChallengeHash(seedText);

  report(BenchPhase::sustained, 0);
  SustainedCPUResult sustainedCPU = steps.sustainedCPU(runSeed, scaled(0, 0.45));
  // The load step runs straight after the CPU step, both before the memory ladder, and its
  // progress covers 0.45 to 1.0.
  SustainedLoadResult sustainedLoad = steps.sustainedLoad(runSeed, scaled(0.45, 0.55));
  r.outputHashes["cpuSustained"] = sustainedCPU.hash;

  report(BenchPhase::memoryLadder, 0);
  r.memory = steps.memoryExtended(runSeed, forward);
  r.outputHashes["memoryLadder"] = r.memory.outputHash;

  report(BenchPhase::cpuPack, 0);
  r.cpuPack = steps.cpuPack(runSeed, forward);
  r.outputHashes["cpuInteger"] = r.cpuPack.integerHash;
  r.outputHashes["cpuCompression"] = r.cpuPack.compressionHash;
  r.outputHashes["cpuAes"] = r.cpuPack.aesHash;
  r.outputHashes["cpuSha"] = r.cpuPack.shaHash;

  report(BenchPhase::inference, 0);
  const InferenceOutcome measured = steps.inference(runSeed, forward);
  // Inference hashes are recorded only when the timed results exist; the error check happens
  // separately in checkedInference.
  if (measured.results) {
    r.outputHashes["inferenceInt8"] = measured.results->int8Hash;
    r.outputHashes["inferenceFp16"] = measured.results->fp16Hash;
  }
  const std::optional<InferenceResults> inference = checkedInference(measured);

  report(BenchPhase::cacheLatency, 0);
  r.cacheLatency = steps.cacheLatency(runSeed, forward);
  r.outputHashes["cacheLatency"] = r.cacheLatency.outputHash;

  // Correctness makes no phase report of its own; its progress goes straight to forward under the
  // cache-latency phase.
  r.correctness = steps.correctness(runSeed, r.memory, r.cpuPack, inference, forward);

  report(BenchPhase::gpuTransfer, 0);
  std::optional<GPUTransferResults> transfer = steps.gpuExtended(runSeed, forward);
  // Optional steps add their hash keys only when they returned results, so those keys are absent
  // otherwise.
  if (transfer) r.outputHashes["gpuCopy"] = transfer->copyHash;

  report(BenchPhase::diskExpanded, 0);
  std::optional<DiskExtendedResults> disk = steps.diskExtended(runSeed, forward);
  if (disk) {
    r.outputHashes["diskRandom"] = disk->randomHash;
    r.outputHashes["diskSequential"] = disk->sequentialHash;
  }
  // Closes the last phase at 1 before the records are assembled.
  report(BenchPhase::diskExpanded, 1);

  r.sustained = sustainedResults(sustainedCPU, sustainedLoad, baselineFPS);
  // Absent optional results are replaced by placeholder records here, after all steps have run.
  r.inference = inference ? *inference : placeholderInference();
  r.gpuTransfer = transfer ? *transfer : placeholderGPUTransfer();
  r.diskExtended = disk ? *disk : placeholderDiskExtended();
  if (baselineFPS) r.fpsScenes = baselineFPS->scenes;

  // A std::map, so keys are unique and iterate in sorted order; later writes to the same key
  // replace earlier ones.
  std::map<std::string, KernelStat>& stats = r.kernelStats;
  addGpuStats(stats, baselineGpu);
  // Base CPU spreads are already in percent, so the threshold is 10 rather than 0.1.
  stats["cpuSingle"] = copiedStat(baselineCPU.singleRate, baselineCPU.singleSpreadPercent,
                                  baselineCPU.singleSpreadPercent > 10);
  stats["cpuMulti"] = copiedStat(baselineCPU.multiRate, baselineCPU.multiSpreadPercent,
                                 baselineCPU.multiSpreadPercent > 10);
  stats["memoryRead"] = r.memory.readStat;
  stats["memoryWrite"] = r.memory.writeStat;
  stats["memoryCopy"] = r.memory.copyStat;
  stats["cpuInteger"] = r.cpuPack.integerStat;
  stats["cpuCompression"] = r.cpuPack.compressionStat;
  stats["cpuAes"] = r.cpuPack.aesStat;
  stats["cpuSha"] = r.cpuPack.shaStat;
  stats["inferenceInt8"] = r.inference.int8Stat;
  stats["inferenceFp16"] = r.inference.fp16Stat;
  stats["diskRandom4k"] = r.diskExtended.randomStat;
  stats["diskSequential"] = r.diskExtended.sequentialStat;
  // Only 1080p scenes named in kStatScenes are kept, under "fps" plus the name, for example
  // "fpsLighting". A second matching scene with the same name overwrites the first.
  for (const render::FPSResult& scene : r.fpsScenes) {
    if (scene.resolutionLabel() != "1080p") continue;
    if (std::find(kStatScenes.begin(), kStatScenes.end(), scene.name) == kStatScenes.end()) {
      continue;
    }
    stats["fps" + scene.name] =
        copiedStat(scene.avg, scene.spreadPercent, scene.spreadPercent > 10);
  }
  const PassStats& passes = sustainedCPU.pass;
  // Unlike copiedStat, this uses the pass's measured seconds.
  stats["cpuMultiSustained"] =
      KernelStat{passes.median, passes.spreadPercent, passes.seconds, passes.spreadPercent > 10};

  // Iterating the sorted map leaves spreadFlags in key order, whichever test produced each entry.
  for (const auto& [key, stat] : stats) {
    if (stat.spreadPercent > 10 || stat.flagged) r.spreadFlags.push_back(key);
  }
  return r;
}

}  // namespace ostvale::extended
