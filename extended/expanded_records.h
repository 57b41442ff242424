#pragma once

// Records of the extended suite. Header-only: the core results model holds
// them without linking the extended library. Rates are decimal: GB/s is
// bytes per second / 1e9, MB/s bytes per second / 1e6.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/fps_records.h"

namespace ostvale::extended {

// One test's repeat statistics over its three passes.
struct KernelStat {
  double median = 0;  // in the unit its test names
  double spreadPercent = 0;
  double seconds = 0;  // measured seconds; 5.1 for copied figures and placeholders
  bool flagged = false;

  friend bool operator==(const KernelStat&, const KernelStat&) = default;
};

struct SustainedResults {
  double cpuMulti = 0;  // Mwork/s over the 12 sustained passes
  double cpuStabilityPercent = 0;
  std::string fpsScene = "Instancing";
  double fpsAvg = 0;
  double fpsStabilityPercent = 0;
  // Absent together per load when it could not run or gave too few windows.
  std::optional<double> gpuGemmBurstGflops;
  std::optional<double> gpuGemmSustainedGflops;
  std::optional<double> gpuGemmDropPercent;
  std::optional<double> deviceReadBurstGBs;
  std::optional<double> deviceReadSustainedGBs;
  std::optional<double> deviceReadDropPercent;
  double loadSeconds = 60;
  std::string loadMethod;
  std::optional<std::string> loadUnavailableReason;
};

struct LatencyPoint {
  int64_t blockBytes = 0;
  double latencyNs = 0;
  std::string tier;  // "l1", "l2", "l3" or "dram"
};

struct CacheTierResult {
  std::string tier;
  int64_t bytes = 0;
  double bandwidthGBs = 0;
};

struct MemoryExtendedResults {
  double read = 0;      // GB/s
  double write = 0;     // GB/s
  double copy = 0;      // GB/s, bytes read plus bytes written
  KernelStat readStat;  // medians in bytes per second
  KernelStat writeStat;
  KernelStat copyStat;
  std::vector<LatencyPoint> latency;
  std::vector<CacheTierResult> cacheTiers;  // l1, l2, l3, dram
  std::string outputHash;
  // No buffer could be allocated: every figure above is a stand-in.
  bool isPlaceholder = false;
};

struct CacheLatencyPoint {
  int64_t bytes = 0;
  double latencyNs = 0;  // mean nanoseconds per dependent load
};

struct CacheLatencyResults {
  std::string method;
  std::vector<CacheLatencyPoint> points;  // ascending size
  std::string outputHash;                 // plain SHA-256, not folded with the seed
};

struct DiskCurvePoint {
  int64_t second = 0;  // 1-based
  double MBs = 0;
};

struct DiskExtendedResults {
  double readQ1Iops = 0;
  double writeQ1Iops = 0;
  double readQ32Iops = 0;
  double writeQ32Iops = 0;
  double mixed70Read30WriteMBs = 0;
  double sequentialWriteMBs = 0;
  KernelStat randomStat;      // median in IOPS
  KernelStat sequentialStat;  // median in MB/s
  std::vector<DiskCurvePoint> curve;
  bool unbuffered = false;
  std::string randomHash;
  std::string sequentialHash;
  // The sequential passes were refused (no room): `sequentialWriteMBs`,
  // `sequentialStat` and `curve` are stand-ins, `sequentialHash` is empty.
  bool sequentialSkipped = false;
  // The test did not run: every figure above is a stand-in.
  bool isPlaceholder = false;
};

struct CPUPackResults {
  double integerMops = 0;
  double compressionMBs = 0;
  double aesGBs = 0;
  double shaMBs = 0;
  KernelStat integerStat;
  KernelStat compressionStat;
  KernelStat aesStat;
  KernelStat shaStat;
  bool outputsVerified = false;
  bool compressionRoundTrip = false;
  bool aesRoundTrip = false;
  bool shaKnownVector = false;
  bool integerRepeatable = false;
  std::string verificationNote;
  std::string integerHash;
  std::string compressionHash;
  std::string aesHash;
  std::string shaHash;
};

struct InferenceResults {
  double int8Gops = 0;
  double fp16Gops = 0;
  double int8Mae = 0;
  double fp16Mae = 0;
  bool toleranceOk = false;
  KernelStat int8Stat;
  KernelStat fp16Stat;
  std::string int8Hash;
  std::string fp16Hash;
  // No rates were measured (the test did not run, or missed its tolerance):
  // the rates and statistics are stand-ins.
  bool isPlaceholder = false;
};

struct GPUTransferResults {
  double bandwidthGBs = 0;
  double textureFillGPixs = 0;
  std::string label;
  bool unifiedMemory = false;
  KernelStat transferStat;  // median in bytes per second
  KernelStat fillStat;      // median in pixels per second
  std::string copyHash;
  // The test did not run: every figure above is a stand-in.
  bool isPlaceholder = false;
};

struct CorrectnessTestResult {
  std::string name;
  std::string status;  // "verified", "failed" or "unavailable"
  std::string method;
  std::optional<double> maxAbsError;
  std::string note;
};

struct CorrectnessResults {
  std::string seed;  // run seed, lowercase hexadecimal
  std::vector<CorrectnessTestResult> tests;
  int64_t verifiedCount = 0;
  int64_t failedCount = 0;
  int64_t unavailableCount = 0;
  std::string method;
};

struct ExpandedResults {
  SustainedResults sustained;
  std::map<std::string, KernelStat> kernelStats;
  MemoryExtendedResults memory;
  CacheLatencyResults cacheLatency;
  CorrectnessResults correctness;
  CPUPackResults cpuPack;
  InferenceResults inference;
  std::vector<render::FPSResult> fpsScenes;
  GPUTransferResults gpuTransfer;
  DiskExtendedResults diskExtended;
  std::map<std::string, std::string> outputHashes;
  std::vector<std::string> spreadFlags;  // ascending
};

}  // namespace ostvale::extended
