#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extended/expanded_records.h"
#include "llm/llm_records.h"
#include "render/fps_records.h"

namespace ostvale::core {

// Version of the test set; the seed request, the upload and the disclosure carry it.
inline constexpr const char* corventideTestVersion = "6";

// A rate measured over several passes. The unit is the owner's (GB/s, MB/s,
// GFLOP/s); all three are 0 when nothing could be measured.
struct Throughput {
  double sustained = 0;  // total work of all passes / their total time
  double peak = 0;       // work of one pass / time of the fastest pass
  double spread = 0;     // (peak - slowest rate) / sustained, a fraction
};

struct PreflightResults {
  int64_t backgroundCpuPercent = 0;
  bool vmDetected = false;
  bool firmwareVirtualization = false;
  int64_t freeDiskGB = 0;
  bool diskSpaceOk = false;
  std::string powerSource = "unknown";   // "ac", "battery", "unknown"
  std::string thermalState = "unknown";  // "nominal" ... "critical", "unknown"
  bool lowPowerMode = false;
};

struct MachineInfo {
  std::string chip = "Unknown chip";
  std::string macOS;  // operating system name and version of this machine
  int64_t totalCores = 0;
  int64_t perfCores = 0;
  int64_t effCores = 0;
  int64_t ramGB = 0;
  std::string gpuCores;
  std::string gpuName = "Unknown GPU";
  std::string modelName;
  std::string modelIdentifier;
  std::string storageModel;
};

struct CPUResults {
  int64_t workUnits = 0;
  int64_t blocks = 0;
  double singleBest = 0;  // median single-core pass time, seconds
  double singleRate = 0;  // Mwork/s
  int64_t workers = 1;
  double multiElapsed = 0;
  double multiRate = 0;
  double speedup = 0;
  double singleSpreadPercent = 0;
  double multiSpreadPercent = 0;
  std::vector<double> singlePasses;
  std::vector<double> multiPasses;
};

struct MemoryResults {
  int64_t bytes = 0;
  Throughput read;   // GB/s
  Throughput write;  // GB/s
  Throughput copy;   // GB/s, bytes read plus bytes written
  uint64_t checksum = 0;
};

struct DiskResults {
  int64_t fileMB = 0;
  Throughput write;  // MB/s, cache bypassed
  Throughput read;   // MB/s; zeros when any read round was incomplete
};

struct GPUResults {
  std::string deviceName;
  Throughput fp32;    // GFLOP/s
  Throughput fp16;    // GFLOP/s
  Throughput matmul;  // GFLOP/s
  Throughput copy;    // GB/s, bytes read plus bytes written
  bool hasMatrixUnits = false;
};

struct SeedInfo {
  std::string id;
  std::string seed;
  std::string issuedAt;
  std::string expiresAt;
  int64_t minElapsedSeconds = 180;
};

struct ModelEstimate {
  std::string name;
  double sizeGB = 0;
  double tokensPerSecond = 0;
};

struct BenchResults {
  CPUResults cpu;
  MemoryResults memory;
  std::optional<DiskResults> disk;
  std::optional<GPUResults> gpu;
  std::optional<render::FPSResults> fps;
  double seconds = 0;  // from the end of the preflight to the end of the run
  PreflightResults preflight;
  std::optional<extended::ExpandedResults> expanded;
  std::optional<llm::LlmResults> llm;
  std::optional<SeedInfo> seed;
  std::map<std::string, double> sectionSeconds;
  // Why `disk` is absent, for the report; empty when present or unknown.
  std::string diskUnavailableReason;
};

}  // namespace ostvale::core
