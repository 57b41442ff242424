/*
 * Builds the UploadPayload for one run from the machine description and the bench results.
 * CorventideUpload::payload collects the failed correctness checks first, because sectionStatus,
 * scores and unavailableTests each use them to void what a failed check vouches for. Flat scores
 * come from the basic results or, when extended results exist, from those, skipping placeholder
 * records. Detail sections copy rounded figures row by row. The identifier, nonce and clock arrive
 * as a value and callables, so the builder reads no clock or random source of its own.
 */
#include <chrono>
#include <cmath>
#include <type_traits>

#include "core/numeric.h"
#include "upload/corventide_upload.h"
#include "upload/platform_texts.h"
#include "upload/score_keys.h"
#include "upload/unavailable_tests.h"

namespace ostvale::upload {
namespace {

using core::roundTo;

// The planned size of one sequential-write pass of the extended disk test.
constexpr int64_t kSequentialWriteBytes = 17179869184;  // 16 GiB

// Resolutions whose figures get labelled score keys; 1080p also fills the unlabelled Avg and Low
// keys.
constexpr std::array<const char*, 3> kResolutionLabels = {"1080p", "1440p", "4K"};

// Sets the score named `key`: an optional score takes `value` as it is, a
// required one takes it or 0.
void setScore(UploadScores& scores, std::string_view key, std::optional<double> value) {
  // Visits every score field and assigns only the one whose name equals `key`; a key naming no
  // field changes nothing.
  UploadScores::fields(scores, [&](const char* name, auto& field) {
    if (key != name) return;
    // Required scores are plain doubles, so an absent value becomes 0, while an optional one keeps
    // the absence.
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, double>) {
      field = value.value_or(0);
    } else {
      field = value;
    }
  });
}

// The first result of `scene` at `label`, by the figure `pick` chooses.
template <class Pick>
std::optional<double> sceneFigure(const core::BenchResults& results, std::string_view scene,
                                  std::string_view label, Pick pick) {
  if (!results.fps) return std::nullopt;
  for (const render::FPSResult& result : results.fps->scenes) {
    // Only the first matching scene counts; a later result with the same name and resolution is
    // ignored.
    if (result.name == scene && result.resolutionLabel() == label) return pick(result);
  }
  return std::nullopt;
}

std::optional<double> fpsAt(const core::BenchResults& results, std::string_view scene,
                            std::string_view label, bool low) {
  return sceneFigure(results, scene, label, [low](const render::FPSResult& r) {
    // Score figures keep one decimal, while fpsDetail keeps three.
    return roundTo(low ? r.low1 : r.avg, 1);
  });
}

std::optional<double> p99(const core::BenchResults& results, std::string_view scene) {
  return sceneFigure(results, scene, "1080p",
                     [](const render::FPSResult& r) { return roundTo(r.p99FrameTimeMs, 3); });
}

double latencyFor(const extended::ExpandedResults& expanded, std::string_view tier) {
  for (const extended::LatencyPoint& point : expanded.memory.latency) {
    // The first point of the tier wins; a missing tier yields 0, which then goes out as the score.
    if (point.tier == tier) return point.latencyNs;
  }
  return 0;
}

double cacheFor(const extended::ExpandedResults& expanded, std::string_view tier) {
  for (const extended::CacheTierResult& row : expanded.memory.cacheTiers) {
    if (row.tier == tier) return row.bandwidthGBs;
  }
  return 0;
}

// Whether the extended disk record's sequential figures were measured: not
// when the whole test returned nothing, nor when its passes were refused for room.
bool sequentialMeasured(const extended::DiskExtendedResults& disk) {
  return !disk.isPlaceholder && !disk.sequentialSkipped;
}

UploadSectionStatus sectionStatus(const core::BenchResults& r,
                                  const std::map<std::string, std::string>& failed) {
  UploadSectionStatus status;
  // The CPU section counts as done only when all three figures are positive.
  status.cpu = r.cpu.singleRate > 0 && r.cpu.multiRate > 0 && r.cpu.speedup > 0;
  bool gpuChecksPassed = true;
  for (const char* check : {"gpuFp32", "gpuFp16", "gpuMatmul", "gpuCopy"}) {
    if (failed.count(check) != 0) gpuChecksPassed = false;
  }
  // The GPU section needs all four sustained figures positive and none of its four correctness
  // checks failed.
  status.gpu = r.gpu && r.gpu->fp32.sustained > 0 && r.gpu->fp16.sustained > 0 &&
               r.gpu->matmul.sustained > 0 && r.gpu->copy.sustained > 0 && gpuChecksPassed;
  // With extended results, RAM and disk status come only from the extended records, even when the
  // basic records hold figures.
  if (r.expanded) {
    const auto& memory = r.expanded->memory;
    status.ram = !memory.isPlaceholder && memory.read > 0 && memory.write > 0 && memory.copy > 0;
    const auto& disk = r.expanded->diskExtended;
    status.disk = sequentialMeasured(disk) && disk.sequentialWriteMBs > 0;
  } else {
    status.ram =
        r.memory.read.sustained > 0 && r.memory.write.sustained > 0 && r.memory.copy.sustained > 0;
    status.disk = r.disk && r.disk->write.sustained > 0 && r.disk->read.sustained > 0;
  }
  return status;
}

UploadScores scores(const core::BenchResults& r, const std::map<std::string, std::string>& failed) {
  UploadScores s;
  s.cpuSingle = roundTo(r.cpu.singleRate, 3);
  s.cpuMulti = roundTo(r.cpu.multiRate, 3);
  s.cpuScale = roundTo(r.cpu.speedup, 3);
  if (r.gpu) {
    s.fp32 = roundTo(r.gpu->fp32.sustained, 3);
    s.fp16 = roundTo(r.gpu->fp16.sustained, 3);
    s.matmul = roundTo(r.gpu->matmul.sustained, 3);
    s.gpuCopy = roundTo(r.gpu->copy.sustained, 3);
  }
  // Stand-ins are no measurement: those of a test that returned nothing, of
  // a ladder that could not allocate and of sequential passes refused for
  // room go as the scores of a test that did not run (0, or absent for an
  // optional one).
  const extended::ExpandedResults* ex = r.expanded ? &*r.expanded : nullptr;
  if (!ex) {
    s.ramRead = roundTo(r.memory.read.sustained, 3);
    s.ramWrite = roundTo(r.memory.write.sustained, 3);
    s.ramCopy = roundTo(r.memory.copy.sustained, 3);
    if (r.disk) s.diskWrite = roundTo(r.disk->write.sustained, 3);
  } else {
    if (!ex->memory.isPlaceholder) {
      s.ramRead = roundTo(ex->memory.read, 3);
      s.ramWrite = roundTo(ex->memory.write, 3);
      s.ramCopy = roundTo(ex->memory.copy, 3);
    }
    if (sequentialMeasured(ex->diskExtended)) {
      s.diskWrite = roundTo(ex->diskExtended.sequentialWriteMBs, 3);
    }
  }
  // The disk read score comes from the basic disk record whether or not extended results exist.
  if (r.disk) s.diskRead = roundTo(r.disk->read.sustained, 3);

  for (const SceneToken& scene : kSceneTokens) {
    // For a token T the keys are fpsTAvg and fpsTLow at 1080p, then fpsT1080pAvg through
    // fpsT4KLow, plus fpsTP99Ms when the scene has it. A scene missing at a resolution sets that
    // score to 0, or to absent if it is optional.
    std::string prefix = "fps" + std::string(scene.token);
    setScore(s, prefix + "Avg", fpsAt(r, scene.name, "1080p", false));
    setScore(s, prefix + "Low", fpsAt(r, scene.name, "1080p", true));
    for (const char* label : kResolutionLabels) {
      setScore(s, prefix + label + "Avg", fpsAt(r, scene.name, label, false));
      setScore(s, prefix + label + "Low", fpsAt(r, scene.name, label, true));
    }
    if (scene.hasP99) setScore(s, prefix + "P99Ms", p99(r, scene.name));
  }

  if (ex) {
    s.cpuMultiSustained = roundTo(ex->sustained.cpuMulti, 3);
    s.cpuSustainedStabilityPercent = roundTo(ex->sustained.cpuStabilityPercent, 3);
    s.fpsInstancingSustainedAvg = roundTo(ex->sustained.fpsAvg, 3);
    s.fpsInstancingSustainedStabilityPercent = roundTo(ex->sustained.fpsStabilityPercent, 3);
    s.cpuIntegerMops = roundTo(ex->cpuPack.integerMops, 3);
    s.cpuCompressionMBs = roundTo(ex->cpuPack.compressionMBs, 3);
    s.cpuAesGBs = roundTo(ex->cpuPack.aesGBs, 3);
    s.cpuShaMBs = roundTo(ex->cpuPack.shaMBs, 3);
    if (!ex->inference.isPlaceholder) {
      s.inferenceInt8Gops = roundTo(ex->inference.int8Gops, 3);
      s.inferenceFp16Gops = roundTo(ex->inference.fp16Gops, 3);
    }
    // Tier names are matched exactly, so a ladder without an "l3" point sends memoryLatencyL3Ns as
    // 0.
    s.memoryLatencyL1Ns = roundTo(latencyFor(*ex, "l1"), 3);
    s.memoryLatencyL2Ns = roundTo(latencyFor(*ex, "l2"), 3);
    s.memoryLatencyL3Ns = roundTo(latencyFor(*ex, "l3"), 3);
    s.memoryLatencyDramNs = roundTo(latencyFor(*ex, "dram"), 3);
    s.cacheL1GBs = roundTo(cacheFor(*ex, "l1"), 3);
    s.cacheL2GBs = roundTo(cacheFor(*ex, "l2"), 3);
    s.cacheL3GBs = roundTo(cacheFor(*ex, "l3"), 3);
    s.cacheDramGBs = roundTo(cacheFor(*ex, "dram"), 3);
    if (!ex->gpuTransfer.isPlaceholder) {
      s.gpuHostTransferGBs = roundTo(ex->gpuTransfer.bandwidthGBs, 3);
      s.gpuTextureFillGPixs = roundTo(ex->gpuTransfer.textureFillGPixs, 3);
    }
    const extended::DiskExtendedResults& disk = ex->diskExtended;
    if (!disk.isPlaceholder) {
      s.disk4kReadQ1Iops = roundTo(disk.readQ1Iops, 3);
      s.disk4kWriteQ1Iops = roundTo(disk.writeQ1Iops, 3);
      s.disk4kReadQ32Iops = roundTo(disk.readQ32Iops, 3);
      s.disk4kWriteQ32Iops = roundTo(disk.writeQ32Iops, 3);
      s.diskMixed70Read30WriteMBs = roundTo(disk.mixed70Read30WriteMBs, 3);
    }
    if (sequentialMeasured(disk)) s.diskSequentialWriteMBs = roundTo(disk.sequentialWriteMBs, 3);
  }

  // A failed check voids what it vouches for: 0 for a required score,
  // absent for an optional one.
  for (const CorrectnessGate& gate : correctnessScoreKeys()) {
    if (failed.count(std::string(gate.check)) == 0) continue;
    for (std::string_view key : gate.scores) setScore(s, key, std::nullopt);
  }
  return s;
}

UploadFPSDetail fpsDetail(const render::FPSResult& r) {
  UploadFPSDetail row;
  row.name = r.name;
  row.resolution = r.resolutionLabel();
  row.width = r.width;
  row.height = r.height;
  row.avg = roundTo(r.avg, 3);
  row.low1 = roundTo(r.low1, 3);
  row.p99FrameTimeMs = roundTo(r.p99FrameTimeMs, 3);
  row.clockMHz = roundTo(r.clockMHz, 1);
  row.thermalState = r.thermalState;
  if (!r.api.empty()) row.api = r.api;
  return row;
}

UploadSustained sustained(const extended::SustainedResults& r) {
  UploadSustained out;
  out.cpuMulti = roundTo(r.cpuMulti, 3);
  out.cpuStabilityPercent = roundTo(r.cpuStabilityPercent, 3);
  out.fpsScene = r.fpsScene;
  out.fpsAvg = roundTo(r.fpsAvg, 3);
  out.fpsStabilityPercent = roundTo(r.fpsStabilityPercent, 3);
  out.gpuGemmBurstGflops = r.gpuGemmBurstGflops;
  out.gpuGemmSustainedGflops = r.gpuGemmSustainedGflops;
  out.gpuGemmDropPercent = r.gpuGemmDropPercent;
  out.deviceReadBurstGBs = r.deviceReadBurstGBs;
  out.deviceReadSustainedGBs = r.deviceReadSustainedGBs;
  out.deviceReadDropPercent = r.deviceReadDropPercent;
  out.loadSeconds = r.loadSeconds;
  out.loadMethod = r.loadMethod;
  out.loadUnavailableReason = r.loadUnavailableReason;
  return out;
}

UploadDiskExtended diskExtended(const extended::DiskExtendedResults& r) {
  UploadDiskExtended out;
  // Braced in the order of UploadDiskExtended's random4k members: Q1 read, Q1 write, Q32 read, Q32
  // write, mixed.
  out.random4k = {roundTo(r.readQ1Iops, 3), roundTo(r.writeQ1Iops, 3), roundTo(r.readQ32Iops, 3),
                  roundTo(r.writeQ32Iops, 3), roundTo(r.mixed70Read30WriteMBs, 3)};
  // The planned size is sent even when the passes were skipped; it is not a measured amount.
  out.sequentialWrite.bytes = kSequentialWriteBytes;
  out.sequentialWrite.unbuffered = r.unbuffered;
  // A skipped sequential test still reports the size and the unbuffered flag, with an empty curve.
  if (r.sequentialSkipped) return out;  // no curve was measured
  for (const extended::DiskCurvePoint& point : r.curve) {
    out.sequentialWrite.curve.push_back({point.second, roundTo(point.MBs, 3)});
  }
  return out;
}

UploadCorrectness correctness(const extended::CorrectnessResults& r) {
  UploadCorrectness out;
  out.seed = r.seed;
  out.method = r.method;
  for (const extended::CorrectnessTestResult& test : r.tests) {
    out.tests.push_back({test.name, test.status, test.method, test.maxAbsError, test.note});
  }
  out.verifiedCount = r.verifiedCount;
  out.failedCount = r.failedCount;
  out.unavailableCount = r.unavailableCount;
  return out;
}

// The detail sections that only a run with extended results has.
void addExtendedSections(UploadPayload& p, const extended::ExpandedResults& ex) {
  p.sustained = sustained(ex.sustained);
  // Emplaced even when there are no kernel statistics, so the section goes as an empty object.
  p.kernelStats.emplace();
  for (const auto& [name, stat] : ex.kernelStats) {
    (*p.kernelStats)[name] = {roundTo(stat.median, 3), roundTo(stat.spreadPercent, 3),
                              roundTo(stat.seconds, 3), stat.flagged};
  }
  for (const extended::LatencyPoint& point : ex.memory.latency) {
    // Appends through the optional, which payload emplaces before calling this; called on a
    // payload without it, this would dereference an empty optional.
    p.memoryLatencyLadder->push_back({point.blockBytes, roundTo(point.latencyNs, 3), point.tier});
  }
  for (const extended::CacheTierResult& row : ex.memory.cacheTiers) {
    p.cacheTierBandwidth->push_back({row.tier, row.bytes, roundTo(row.bandwidthGBs, 3)});
  }
  UploadCacheLatencySweep sweep;
  sweep.method = ex.cacheLatency.method;
  for (const extended::CacheLatencyPoint& point : ex.cacheLatency.points) {
    sweep.points.push_back({point.bytes, roundTo(point.latencyNs, 3)});
  }
  p.cacheLatencySweep = std::move(sweep);
  const extended::CPUPackResults& pack = ex.cpuPack;
  p.cpuPack = UploadCPUPack{roundTo(pack.integerMops, 3), roundTo(pack.compressionMBs, 3),
                            roundTo(pack.aesGBs, 3), roundTo(pack.shaMBs, 3), pack.outputsVerified};
  const extended::InferenceResults& inference = ex.inference;
  // Mean absolute errors keep six decimals, finer than the throughput figures.
  p.inference = UploadInference{roundTo(inference.int8Gops, 3), roundTo(inference.fp16Gops, 3),
                                inference.toleranceOk, roundTo(inference.int8Mae, 6),
                                roundTo(inference.fp16Mae, 6)};
  const extended::GPUTransferResults& transfer = ex.gpuTransfer;
  p.gpuTransfer =
      UploadGPUTransfer{roundTo(transfer.bandwidthGBs, 3), roundTo(transfer.textureFillGPixs, 3),
                        transfer.label, transfer.unifiedMemory};
  p.diskExtended = diskExtended(ex.diskExtended);
  p.correctness = correctness(ex.correctness);
}

}  // namespace

double unixTimeSeconds() {
  using namespace std::chrono;
  // Seconds since the Unix epoch, with the fraction kept.
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

UploadPayload CorventideUpload::payload(const core::MachineInfo& machine,
                                        const core::BenchResults& results, int64_t diskGB,
                                        const std::string& machineId,
                                        const std::function<std::string()>& nonce,
                                        const std::function<double()>& wallClock) {
  std::map<std::string, std::string> failed = failedCorrectnessNotes(results);
  UploadPayload p;
  p.schema = kUploadSchema;
  p.appVersion = corventideAppVersion;
  p.testVersion = core::corventideTestVersion;
  p.machineId = machineId;
  // The nonce callable runs exactly once per payload.
  p.nonce = nonce();
  // Truncated toward zero, so a clock reading of 100.9 becomes 100.
  p.issuedAt = static_cast<int64_t>(std::trunc(wallClock()));
  p.runDurationSeconds = roundTo(results.seconds, 3);
  p.backgroundCpuPercent = results.preflight.backgroundCpuPercent;
  p.sectionStatus = sectionStatus(results, failed);
  const core::PreflightResults& pre = results.preflight;
  p.preflight = {pre.vmDetected,  pre.firmwareVirtualization, pre.freeDiskGB,  pre.diskSpaceOk,
                 pre.powerSource, pre.thermalState,           pre.lowPowerMode};
  p.chip = machine.chip;
  p.cpuBrand = machine.chip;
  p.gpu = machine.gpuName;
  p.gpuCores = machine.gpuCores;
  p.os = kUploadOperatingSystem;
  p.osVersion = machine.macOS;
  p.cores = machine.totalCores;
  p.perfCores = machine.perfCores;
  p.effCores = machine.effCores;
  p.ramGB = machine.ramGB;
  p.diskGB = diskGB;
  p.systemModel = machine.modelIdentifier;
  p.systemName = machine.modelName;
  p.ssdModel = machine.storageModel;
  // Without a seed, both fields go as empty text.
  p.seedId = results.seed ? results.seed->id : "";
  p.seed = results.seed ? results.seed->seed : "";
  // A test that produced no output has no hash: its key is left out rather
  // than sent with an empty text.
  if (results.expanded) {
    for (const auto& [name, hash] : results.expanded->outputHashes) {
      if (!hash.empty()) p.outputHashes[name] = hash;
    }
  }

  // Emplaced before addExtendedSections appends to them, so a run without extended results still
  // sends these as empty arrays.
  p.memoryLatencyLadder.emplace();
  p.cacheTierBandwidth.emplace();
  p.fpsScenes.emplace();
  if (results.fps) {
    for (const render::FPSResult& scene : results.fps->scenes) {
      p.fpsScenes->push_back(fpsDetail(scene));
    }
  }
  if (results.expanded) addExtendedSections(p, *results.expanded);

  p.scores = scores(results, failed);
  std::vector<UploadUnavailableTest> rows = unavailableTests(results, failed);
  // Left absent, rather than sent as an empty list, when every test was available.
  if (!rows.empty()) p.unavailableTests = std::move(rows);
  p.llm = results.llm;
  return p;
}

}  // namespace ostvale::upload
