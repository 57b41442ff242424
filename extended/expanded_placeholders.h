#pragma once

// Stand-ins for extended tests that returned no result. Header-only so the
// run in core can fill the extended section before the suite exists. A
// statistic with seconds 5.1 was not timed by the suite itself.

#include "extended/expanded_records.h"

namespace ostvale::extended {

inline constexpr const char* kSustainedLoadMethod =
    "60 s loop per test; burst = mean of the first 10 one-second windows, sustained = mean of "
    "the last 10; a 1 s window is the dispatch time divided into the work it completed";

inline constexpr const char* kCorrectnessMethod =
    "seeded inputs, kernel output read back and compared with an independent CPU reference";

inline KernelStat placeholderKernelStat() { return KernelStat{1, 0, 5.1, false}; }

inline InferenceResults placeholderInference() {
  InferenceResults r;
  r.int8Gops = 1;
  r.fp16Gops = 1;
  r.toleranceOk = false;
  r.int8Stat = placeholderKernelStat();
  r.fp16Stat = placeholderKernelStat();
  r.isPlaceholder = true;
  return r;
}

inline GPUTransferResults placeholderGPUTransfer() {
  GPUTransferResults r;
  r.bandwidthGBs = 1;
  r.textureFillGPixs = 1;
  r.label = "unavailable";
  r.unifiedMemory = true;
  r.transferStat = placeholderKernelStat();
  r.fillStat = placeholderKernelStat();
  r.isPlaceholder = true;
  return r;
}

inline DiskExtendedResults placeholderDiskExtended() {
  DiskExtendedResults r;
  r.readQ1Iops = 1;
  r.writeQ1Iops = 1;
  r.readQ32Iops = 1;
  r.writeQ32Iops = 1;
  r.mixed70Read30WriteMBs = 1;
  r.sequentialWriteMBs = 1;
  r.randomStat = placeholderKernelStat();
  r.sequentialStat = placeholderKernelStat();
  r.curve = {DiskCurvePoint{1, 1.0}};
  r.unbuffered = false;
  r.isPlaceholder = true;
  return r;
}

inline MemoryExtendedResults placeholderMemoryExtended() {
  MemoryExtendedResults r;
  r.read = 1;
  r.write = 1;
  r.copy = 1;
  r.readStat = placeholderKernelStat();
  r.writeStat = placeholderKernelStat();
  r.copyStat = placeholderKernelStat();
  r.isPlaceholder = true;
  return r;
}

inline CPUPackResults placeholderCPUPack() {
  CPUPackResults r;
  r.integerMops = 1;
  r.compressionMBs = 1;
  r.aesGBs = 1;
  r.shaMBs = 1;
  r.integerStat = placeholderKernelStat();
  r.compressionStat = placeholderKernelStat();
  r.aesStat = placeholderKernelStat();
  r.shaStat = placeholderKernelStat();
  return r;
}

// The whole extended section of a run in which none of its tests ran: every
// test record is its placeholder, with no statistics, hashes, cache points,
// correctness rows or flags, so nothing in it reads as a measurement.
inline ExpandedResults placeholderExpandedResults() {
  ExpandedResults r;
  r.sustained.loadMethod = kSustainedLoadMethod;
  r.memory = placeholderMemoryExtended();
  r.correctness.method = kCorrectnessMethod;
  r.cpuPack = placeholderCPUPack();
  r.inference = placeholderInference();
  r.gpuTransfer = placeholderGPUTransfer();
  r.diskExtended = placeholderDiskExtended();
  return r;
}

}  // namespace ostvale::extended
