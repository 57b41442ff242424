/*
 * Holds one flat record of every headline figure in the upload document, and a single static
 * visitor list that pairs each figure with its JSON key. Callers fill an UploadScores, then hand
 * it, const or not, to fields along with a callable. That callable sees the 90 members one at a
 * time, 12 plain doubles first and then 78 optionals, and decides what to write, read or skip.
 * Nothing here checks ranges or units, so the key list in fields and the member list must be kept
 * in step by hand.
 */
#pragma once

// The headline scores of the upload document: twelve base scores always
// present, the scene and extended scores only with a valid value. Units:
// Mwork/s (cpu), GFLOP/s (fp32, fp16, matmul), GB/s, MB/s, Iops, Ns, Ms,
// Percent, frames/s (fps...), as the key's suffix says.

#include <optional>

namespace ostvale::upload {

// A plain aggregate with default member initializers. A value-initialized UploadScores has every
// base score at 0 and every optional empty, so from the struct alone a base score of 0 cannot be
// told apart from one that was never filled in.
struct UploadScores {
  // The twelve required scores are plain doubles, so fields always hands them to the visitor as a
  // number, never as absent.
  double cpuSingle = 0;
  double cpuMulti = 0;
  double cpuScale = 0;
  double fp32 = 0;
  double fp16 = 0;
  double matmul = 0;
  double gpuCopy = 0;
  double ramRead = 0;
  double ramWrite = 0;
  double ramCopy = 0;
  double diskWrite = 0;
  double diskRead = 0;
  // Average and low pairs for six scenes, in the order instancing, overdraw, lighting, particles,
  // RT reflections, RT shadows. The per-resolution and P99 blocks below keep this scene order.
  std::optional<double> fpsInstancingAvg;
  std::optional<double> fpsInstancingLow;
  std::optional<double> fpsOverdrawAvg;
  std::optional<double> fpsOverdrawLow;
  std::optional<double> fpsLightingAvg;
  std::optional<double> fpsLightingLow;
  std::optional<double> fpsParticlesAvg;
  std::optional<double> fpsParticlesLow;
  std::optional<double> fpsRtReflectionsAvg;
  std::optional<double> fpsRtReflectionsLow;
  std::optional<double> fpsRtShadowsAvg;
  std::optional<double> fpsRtShadowsLow;
  // Per-resolution scene figures, grouped by scene, then by 1080p, 1440p and 4K, then Avg before
  // Low. That gives 6 scenes × 3 resolutions × 2 = 36 optionals, from fpsInstancing1080pAvg to
  // fpsRtShadows4KLow.
  std::optional<double> fpsInstancing1080pAvg;
  std::optional<double> fpsInstancing1080pLow;
  std::optional<double> fpsInstancing1440pAvg;
  std::optional<double> fpsInstancing1440pLow;
  std::optional<double> fpsInstancing4KAvg;
  std::optional<double> fpsInstancing4KLow;
  std::optional<double> fpsOverdraw1080pAvg;
  std::optional<double> fpsOverdraw1080pLow;
  std::optional<double> fpsOverdraw1440pAvg;
  std::optional<double> fpsOverdraw1440pLow;
  std::optional<double> fpsOverdraw4KAvg;
  std::optional<double> fpsOverdraw4KLow;
  std::optional<double> fpsLighting1080pAvg;
  std::optional<double> fpsLighting1080pLow;
  std::optional<double> fpsLighting1440pAvg;
  std::optional<double> fpsLighting1440pLow;
  std::optional<double> fpsLighting4KAvg;
  std::optional<double> fpsLighting4KLow;
  std::optional<double> fpsParticles1080pAvg;
  std::optional<double> fpsParticles1080pLow;
  std::optional<double> fpsParticles1440pAvg;
  std::optional<double> fpsParticles1440pLow;
  std::optional<double> fpsParticles4KAvg;
  std::optional<double> fpsParticles4KLow;
  std::optional<double> fpsRtReflections1080pAvg;
  std::optional<double> fpsRtReflections1080pLow;
  std::optional<double> fpsRtReflections1440pAvg;
  std::optional<double> fpsRtReflections1440pLow;
  std::optional<double> fpsRtReflections4KAvg;
  std::optional<double> fpsRtReflections4KLow;
  std::optional<double> fpsRtShadows1080pAvg;
  std::optional<double> fpsRtShadows1080pLow;
  std::optional<double> fpsRtShadows1440pAvg;
  std::optional<double> fpsRtShadows1440pLow;
  std::optional<double> fpsRtShadows4KAvg;
  std::optional<double> fpsRtShadows4KLow;
  // Sustained-run figures: two CPU values and two instancing-scene values, each a throughput
  // paired with a stability percentage.
  std::optional<double> cpuMultiSustained;
  std::optional<double> cpuSustainedStabilityPercent;
  std::optional<double> fpsInstancingSustainedAvg;
  std::optional<double> fpsInstancingSustainedStabilityPercent;
  // CPU pack and inference throughputs. fields passes the member name as the key, so the unit
  // suffix is part of the JSON key itself.
  std::optional<double> cpuIntegerMops;
  std::optional<double> cpuCompressionMBs;
  std::optional<double> cpuAesGBs;
  std::optional<double> cpuShaMBs;
  std::optional<double> inferenceInt8Gops;
  std::optional<double> inferenceFp16Gops;
  // The latency group and the cache-bandwidth group both run L1, L2, L3, DRAM, four members each.
  std::optional<double> memoryLatencyL1Ns;
  std::optional<double> memoryLatencyL2Ns;
  std::optional<double> memoryLatencyL3Ns;
  std::optional<double> memoryLatencyDramNs;
  std::optional<double> cacheL1GBs;
  std::optional<double> cacheL2GBs;
  std::optional<double> cacheL3GBs;
  std::optional<double> cacheDramGBs;
  // Two GPU figures, then six disk figures: four disk4k IOPS values at Q1 and Q32 for read and
  // write, a 70/30 mixed value and a sequential-write value.
  std::optional<double> gpuHostTransferGBs;
  std::optional<double> gpuTextureFillGPixs;
  std::optional<double> disk4kReadQ1Iops;
  std::optional<double> disk4kWriteQ1Iops;
  std::optional<double> disk4kReadQ32Iops;
  std::optional<double> disk4kWriteQ32Iops;
  std::optional<double> diskMixed70Read30WriteMBs;
  std::optional<double> diskSequentialWriteMBs;
  // P99 frame times exist only for the first four scenes; the two RT scenes have no P99 key.
  std::optional<double> fpsInstancingP99Ms;
  std::optional<double> fpsOverdrawP99Ms;
  std::optional<double> fpsLightingP99Ms;
  std::optional<double> fpsParticlesP99Ms;

  // Calls visit(key, field) for every field in declaration order; the JSON
  // writer and reader and the payload builder go through this one list.
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    // The visitor gets a string literal and a reference whose constness follows Self, so one list
    // serves both filling and reading. It must accept both double and std::optional<double>,
    // because the first twelve calls pass plain doubles and the rest pass optionals. Keys are
    // spelled out apart from the member names, so renaming a member without editing its literal
    // leaves the JSON key unchanged. A member with no line here is skipped by every visitor.
    visit("cpuSingle", r.cpuSingle);
    visit("cpuMulti", r.cpuMulti);
    visit("cpuScale", r.cpuScale);
    visit("fp32", r.fp32);
    visit("fp16", r.fp16);
    visit("matmul", r.matmul);
    visit("gpuCopy", r.gpuCopy);
    visit("ramRead", r.ramRead);
    visit("ramWrite", r.ramWrite);
    visit("ramCopy", r.ramCopy);
    visit("diskWrite", r.diskWrite);
    visit("diskRead", r.diskRead);
    // From here on each value may be empty. Whether an empty optional is omitted, written as null
    // or left unset on read is up to the visitor.
    visit("fpsInstancingAvg", r.fpsInstancingAvg);
    visit("fpsInstancingLow", r.fpsInstancingLow);
    visit("fpsOverdrawAvg", r.fpsOverdrawAvg);
    visit("fpsOverdrawLow", r.fpsOverdrawLow);
    visit("fpsLightingAvg", r.fpsLightingAvg);
    visit("fpsLightingLow", r.fpsLightingLow);
    visit("fpsParticlesAvg", r.fpsParticlesAvg);
    visit("fpsParticlesLow", r.fpsParticlesLow);
    visit("fpsRtReflectionsAvg", r.fpsRtReflectionsAvg);
    visit("fpsRtReflectionsLow", r.fpsRtReflectionsLow);
    visit("fpsRtShadowsAvg", r.fpsRtShadowsAvg);
    visit("fpsRtShadowsLow", r.fpsRtShadowsLow);
    // Per-resolution keys follow the same scene, resolution, Avg-then-Low order as the members, 36
    // calls in all.
    visit("fpsInstancing1080pAvg", r.fpsInstancing1080pAvg);
    visit("fpsInstancing1080pLow", r.fpsInstancing1080pLow);
    visit("fpsInstancing1440pAvg", r.fpsInstancing1440pAvg);
    visit("fpsInstancing1440pLow", r.fpsInstancing1440pLow);
    visit("fpsInstancing4KAvg", r.fpsInstancing4KAvg);
    visit("fpsInstancing4KLow", r.fpsInstancing4KLow);
    visit("fpsOverdraw1080pAvg", r.fpsOverdraw1080pAvg);
    visit("fpsOverdraw1080pLow", r.fpsOverdraw1080pLow);
    visit("fpsOverdraw1440pAvg", r.fpsOverdraw1440pAvg);
    visit("fpsOverdraw1440pLow", r.fpsOverdraw1440pLow);
    visit("fpsOverdraw4KAvg", r.fpsOverdraw4KAvg);
    visit("fpsOverdraw4KLow", r.fpsOverdraw4KLow);
    visit("fpsLighting1080pAvg", r.fpsLighting1080pAvg);
    visit("fpsLighting1080pLow", r.fpsLighting1080pLow);
    visit("fpsLighting1440pAvg", r.fpsLighting1440pAvg);
    visit("fpsLighting1440pLow", r.fpsLighting1440pLow);
    visit("fpsLighting4KAvg", r.fpsLighting4KAvg);
    visit("fpsLighting4KLow", r.fpsLighting4KLow);
    visit("fpsParticles1080pAvg", r.fpsParticles1080pAvg);
    visit("fpsParticles1080pLow", r.fpsParticles1080pLow);
    visit("fpsParticles1440pAvg", r.fpsParticles1440pAvg);
    visit("fpsParticles1440pLow", r.fpsParticles1440pLow);
    visit("fpsParticles4KAvg", r.fpsParticles4KAvg);
    visit("fpsParticles4KLow", r.fpsParticles4KLow);
    visit("fpsRtReflections1080pAvg", r.fpsRtReflections1080pAvg);
    visit("fpsRtReflections1080pLow", r.fpsRtReflections1080pLow);
    visit("fpsRtReflections1440pAvg", r.fpsRtReflections1440pAvg);
    visit("fpsRtReflections1440pLow", r.fpsRtReflections1440pLow);
    visit("fpsRtReflections4KAvg", r.fpsRtReflections4KAvg);
    visit("fpsRtReflections4KLow", r.fpsRtReflections4KLow);
    visit("fpsRtShadows1080pAvg", r.fpsRtShadows1080pAvg);
    visit("fpsRtShadows1080pLow", r.fpsRtShadows1080pLow);
    visit("fpsRtShadows1440pAvg", r.fpsRtShadows1440pAvg);
    visit("fpsRtShadows1440pLow", r.fpsRtShadows1440pLow);
    visit("fpsRtShadows4KAvg", r.fpsRtShadows4KAvg);
    visit("fpsRtShadows4KLow", r.fpsRtShadows4KLow);
    visit("cpuMultiSustained", r.cpuMultiSustained);
    visit("cpuSustainedStabilityPercent", r.cpuSustainedStabilityPercent);
    visit("fpsInstancingSustainedAvg", r.fpsInstancingSustainedAvg);
    visit("fpsInstancingSustainedStabilityPercent", r.fpsInstancingSustainedStabilityPercent);
    visit("cpuIntegerMops", r.cpuIntegerMops);
    visit("cpuCompressionMBs", r.cpuCompressionMBs);
    visit("cpuAesGBs", r.cpuAesGBs);
    visit("cpuShaMBs", r.cpuShaMBs);
    visit("inferenceInt8Gops", r.inferenceInt8Gops);
    visit("inferenceFp16Gops", r.inferenceFp16Gops);
    visit("memoryLatencyL1Ns", r.memoryLatencyL1Ns);
    visit("memoryLatencyL2Ns", r.memoryLatencyL2Ns);
    visit("memoryLatencyL3Ns", r.memoryLatencyL3Ns);
    visit("memoryLatencyDramNs", r.memoryLatencyDramNs);
    visit("cacheL1GBs", r.cacheL1GBs);
    visit("cacheL2GBs", r.cacheL2GBs);
    visit("cacheL3GBs", r.cacheL3GBs);
    visit("cacheDramGBs", r.cacheDramGBs);
    visit("gpuHostTransferGBs", r.gpuHostTransferGBs);
    visit("gpuTextureFillGPixs", r.gpuTextureFillGPixs);
    visit("disk4kReadQ1Iops", r.disk4kReadQ1Iops);
    visit("disk4kWriteQ1Iops", r.disk4kWriteQ1Iops);
    visit("disk4kReadQ32Iops", r.disk4kReadQ32Iops);
    visit("disk4kWriteQ32Iops", r.disk4kWriteQ32Iops);
    visit("diskMixed70Read30WriteMBs", r.diskMixed70Read30WriteMBs);
    visit("diskSequentialWriteMBs", r.diskSequentialWriteMBs);
    // These are the last four calls. The visit count, 90, matches the member count, and a change
    // to either list has to keep them equal.
    visit("fpsInstancingP99Ms", r.fpsInstancingP99Ms);
    visit("fpsOverdrawP99Ms", r.fpsOverdrawP99Ms);
    visit("fpsLightingP99Ms", r.fpsLightingP99Ms);
    visit("fpsParticlesP99Ms", r.fpsParticlesP99Ms);
  }
};

}  // namespace ostvale::upload
