/*
 * Builds the fixture shared by the upload tests: recordedMachine gives the machine record,
 * recordedScene fills one render result with fixed frame count, clock and spread, and recordedRun
 * assembles base, render, extended, LLM and seed results. recordedRun builds every scene with
 * recordedScene and copies the same seven scenes into the extended record. Each output hash is
 * sha256Hex of "recorded:" plus its name, so each differs from the others and none is empty. Many
 * figures carry more decimals than the payload keeps, so the rounding shows in the tests.
 */
#pragma once

// A complete run as this machine records one (lavapipe, 8 cores), with every
// section present and no check failed; tests change what they look at. Its
// figures are what the tests produce: the figures the suites round come
// rounded, and every output hash is a SHA-256 text.

#include "core/records.h"
#include "extended/expanded_placeholders.h"
#include "extended/hashing.h"

namespace ostvale::upload::testing {

inline core::MachineInfo recordedMachine() {
  core::MachineInfo m;
  m.chip = "Intel(R) Xeon(R) CPU @ 2.20GHz";
  // The distribution text goes into the field named macOS, which the payload reads as osVersion.
  m.macOS = "Debian GNU/Linux 12 (bookworm)";
  m.totalCores = 8;
  m.perfCores = 8;
  m.effCores = 0;
  m.ramGB = 24;
  m.gpuCores = "";
  m.gpuName = "llvmpipe (LLVM 15.0.6, 256 bits)";
  m.modelName = "Google Compute Engine";
  m.modelIdentifier = "";
  m.storageModel = "PersistentDisk";
  return m;
}

inline render::FPSResult recordedScene(const char* name, int64_t width, int64_t height, double avg,
                                       double low1, double p99) {
  render::FPSResult r;
  r.name = name;
  r.avg = avg;
  r.low1 = low1;
  r.frames = 90;
  r.width = width;
  r.height = height;
  r.p99FrameTimeMs = p99;
  // A clock just under a whole number shows the payload's rounding to 2200.
  r.clockMHz = 2199.998;
  r.thermalState = "nominal";
  r.spreadPercent = 2.5;
  r.api = "Vulkan";
  return r;
}

inline core::BenchResults recordedRun() {
  core::BenchResults r;
  r.cpu.workUnits = 1024;
  r.cpu.blocks = 64;
  // Extra decimals make the rounding visible: 412.3456 gives 412.346, and 7.39825 gives 7.398.
  r.cpu.singleRate = 412.3456;
  r.cpu.multiRate = 3050.6049;
  r.cpu.workers = 8;
  r.cpu.speedup = 7.39825;
  r.memory.bytes = 268435456;
  // Only the first figure of each triple reaches a base ram score in the tests, and only when
  // extended results are absent: 14.27312 gives 14.273.
  r.memory.read = {14.27312, 15.01, 0.04};
  r.memory.write = {9.0415, 9.6, 0.05};
  r.memory.copy = {16.66, 17.2, 0.03};
  // The base write 834.41 is sent only without extended results. The read 1511.8 is always the
  // base figure.
  r.disk = core::DiskResults{256, {834.41, 900, 0.02}, {1511.8, 1600, 0.03}};
  r.gpu = core::GPUResults{"llvmpipe (LLVM 15.0.6, 256 bits)",
                           {152.3441, 160.1, 0.042},
                           {98.07, 104.9, 0.01},
                           {81.2251, 84.6, 0.01},
                           {8.3375, 9.1, 0.031},
                           false};

  render::FPSResults fps;
  fps.device = "llvmpipe (LLVM 15.0.6, 256 bits)";
  // Instancing at three sizes fills its 1080p, 1440p and 4K keys. Overdraw lacks 4K, which is
  // listed as unavailable instead. Lighting and Particles have only 1080p.
  fps.scenes = {
      recordedScene("Instancing", 1920, 1080, 59.96, 41.04, 28.1234),
      recordedScene("Instancing", 2560, 1440, 33.25, 25.5, 44.5),
      recordedScene("Instancing", 3840, 2160, 14.75, 11.05, 101.25),
      recordedScene("Overdraw", 1920, 1080, 120.44, 98.04, 11.0005),
      recordedScene("Overdraw", 2560, 1440, 70.1, 60.2, 17.5),
      recordedScene("Lighting", 1920, 1080, 45.5, 40.25, 27.75),
      recordedScene("Particles", 1920, 1080, 88.8, 77.7, 14.125),
  };
  fps.sustained = recordedScene("Instancing", 1920, 1080, 58.5, 40.5, 29);
  fps.sustained->api = "";
  fps.sustainedStabilityPercent = 97.5;
  // Each entry is named "Scene@size" and yields one Avg and one Low unavailable row.
  fps.unavailableScenes = {
      {"Overdraw@4K", "The blended overdraw scene did not complete at 4K."},
      {"RT Shadows@1080p", "ray tracing needs the scene's BVH, which did not fit in device memory"},
  };
  r.fps = fps;
  r.seconds = 666.6666;
  r.preflight.backgroundCpuPercent = 3;
  r.preflight.vmDetected = true;
  r.preflight.firmwareVirtualization = false;
  r.preflight.freeDiskGB = 143;
  r.preflight.diskSpaceOk = true;
  r.preflight.powerSource = "ac";
  r.preflight.thermalState = "nominal";

  extended::ExpandedResults ex;
  ex.sustained.cpuMulti = 2990.12345;
  ex.sustained.cpuStabilityPercent = 98.7654;
  ex.sustained.fpsScene = "Instancing";
  ex.sustained.fpsAvg = 58.5;
  ex.sustained.fpsStabilityPercent = 97.5;
  ex.sustained.gpuGemmBurstGflops = 150.123;
  ex.sustained.gpuGemmSustainedGflops = 148.5;
  ex.sustained.gpuGemmDropPercent = 1.08;
  ex.sustained.loadSeconds = 60;
  ex.sustained.loadMethod = extended::kSustainedLoadMethod;
  ex.kernelStats = {{"cpuInteger", {1500.12345, 1.5, 5.4321, false}},
                    {"memoryRead", {14273120000, 12.25, 5.25, true}}};
  ex.memory.read = 14.5;
  ex.memory.write = 9.25;
  ex.memory.copy = 17.125;
  // The order l1, l2, l3, dram matters: one test erases index 2 to remove the l3 point.
  ex.memory.latency = {{16384, 1.2345, "l1"},
                       {262144, 4.5, "l2"},
                       {8388608, 15.25, "l3"},
                       {268435456, 95.4567, "dram"}};
  ex.memory.cacheTiers = {{"l1", 16384, 300.5},
                          {"l2", 262144, 120.25},
                          {"l3", 8388608, 60.125},
                          {"dram", 268435456, 14.0625}};
  ex.cacheLatency.method = "pointer chase over a random cycle, 8 KiB to 256 MiB";
  ex.cacheLatency.points = {{8192, 1.234}, {1048576, 4.0}, {268435456, 95.456}};
  ex.cacheLatency.outputHash = extended::sha256Hex("recorded:cacheLatency");
  ex.correctness.seed = "5eed5eed5eed5eed";
  ex.correctness.method = extended::kCorrectnessMethod;
  // cpuPack is "unavailable", so it voids nothing. The memory row has no maxAbsError.
  ex.correctness.tests = {
      {"gpuFp32", "verified", "fma chain", 0.0, "exact"},
      {"gpuFp16", "verified", "fma chain", 0.0009765625, "within 1 ulp"},
      {"memory", "verified", "copy and checksum", std::nullopt, "checksums match"},
      {"cpuPack", "unavailable", "round trips", std::nullopt, "no AES instructions"},
  };
  // These counts match the four rows above: three verified and one unavailable.
  ex.correctness.verifiedCount = 3;
  ex.correctness.unavailableCount = 1;
  ex.cpuPack.integerMops = 1500.12345;
  ex.cpuPack.compressionMBs = 250.5;
  ex.cpuPack.aesGBs = 3.25;
  ex.cpuPack.shaMBs = 1800.75;
  ex.cpuPack.outputsVerified = true;
  ex.inference.int8Gops = 120.5;
  ex.inference.fp16Gops = 60.25;
  ex.inference.int8Mae = 0.00123456789;
  ex.inference.fp16Mae = 0.0000004;
  ex.inference.toleranceOk = true;
  ex.fpsScenes = fps.scenes;
  ex.gpuTransfer.bandwidthGBs = 9.875;
  ex.gpuTransfer.textureFillGPixs = 1.125;
  ex.gpuTransfer.label = "host to device, 256 MiB";
  ex.gpuTransfer.unifiedMemory = true;
  ex.diskExtended.readQ1Iops = 12000.5;
  ex.diskExtended.writeQ1Iops = 9000.25;
  ex.diskExtended.readQ32Iops = 80000.125;
  ex.diskExtended.writeQ32Iops = 60000.0625;
  ex.diskExtended.mixed70Read30WriteMBs = 300.5;
  ex.diskExtended.sequentialWriteMBs = 850.25;
  ex.diskExtended.curve = {{1, 900.5}, {2, 850.25}, {3, 800.125}};
  ex.diskExtended.unbuffered = true;
  // There are thirteen hashes. The placeholder tests overwrite or erase some of them to check
  // which ones reach the document.
  for (const char* name : {"seedChallenge", "cpuSustained", "memoryLadder", "cpuInteger",
                           "cpuCompression", "cpuAes", "cpuSha", "inferenceInt8", "inferenceFp16",
                           "cacheLatency", "gpuCopy", "diskRandom", "diskSequential"}) {
    ex.outputHashes[name] = extended::sha256Hex(std::string("recorded:") + name);
  }
  r.expanded = ex;

  llm::LlmResults l;
  l.llmPrefillToks = 9.52;
  l.llmDecodeToks8B = 2.042;
  l.llmPrefillGflops = 152.32;
  l.llmDecodeBandwidthGBs = 14;
  l.llmDecodeBufferBytes = 1000000000;
  // The second point has no bandwidth, only a reason.
  l.llmDecodePoints = {{1000000000, 14, "timed read"}, {4000000000, std::nullopt, "out of memory"}};
  l.llmPrefillShapes = {{4096, 152.32, 9.52, "timed GEMM"}, {512, 140.8, 8.8, "timed GEMM"}};
  l.llmFp8GemmUnavailableReason = "Vulkan on this device exposes no FP8 type";
  l.llmNpuMethod = "not measured";
  l.llmNpuUnavailableReason = "no NPU is addressable";
  l.llmTokensPerWattMethod = "not measured";
  l.llmTokensPerWattUnavailableReason = "no user-space power counter";
  l.correctnessNote = "max abs err 1.2e-04";
  r.llm = l;

  r.seed = core::SeedInfo{"seed-42", "5eed5eed5eed5eed", "2024-05-01T10:00:00Z",
                          "2024-05-01T11:00:00Z", 240};
  r.sectionSeconds = {{"cpu", 12.3}, {"gpu", 25.04}};
  return r;
}

}  // namespace ostvale::upload::testing
