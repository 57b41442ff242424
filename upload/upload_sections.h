/*
 * Declares the plain records behind the detail sections; each one pairs its members with JSON keys
 * through a static fields template that takes the record const or not. A visitor handed to fields
 * must cope with doubles, int64_t, bool, std::string, optionals of these, vectors of records and
 * nested records. Where a record or a vector of records appears, as in UploadCacheLatencySweep and
 * UploadDiskExtended, it must recurse through that record's own fields. The records share no state
 * and need no call order, and nothing in them checks ranges or ties one field to another.
 */
#pragma once

// The detail sections of the upload document. Most mirror a record of the
// extended suite or the render scenes and keep only what the service reads.
// Every record lists its fields once in `fields`, in declaration order; the
// JSON key of a field is its name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostvale::upload {

// Five required members come first. The GEMM, device-read and load figures are optional and may
// each be present or absent on their own.
struct UploadSustained {
  double cpuMulti = 0;  // Mwork/s
  double cpuStabilityPercent = 0;
  std::string fpsScene;
  double fpsAvg = 0;
  double fpsStabilityPercent = 0;
  // Burst, sustained and drop are stored as separate values; nothing here recomputes the drop from
  // the other two or checks that the three agree.
  std::optional<double> gpuGemmBurstGflops;
  std::optional<double> gpuGemmSustainedGflops;
  std::optional<double> gpuGemmDropPercent;
  std::optional<double> deviceReadBurstGBs;
  std::optional<double> deviceReadSustainedGBs;
  std::optional<double> deviceReadDropPercent;
  std::optional<double> loadSeconds;
  // Method and unavailable reason are two separate optionals, and the record does not force one to
  // be empty when the other is set.
  std::optional<std::string> loadMethod;
  std::optional<std::string> loadUnavailableReason;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("cpuMulti", r.cpuMulti);
    visit("cpuStabilityPercent", r.cpuStabilityPercent);
    visit("fpsScene", r.fpsScene);
    visit("fpsAvg", r.fpsAvg);
    visit("fpsStabilityPercent", r.fpsStabilityPercent);
    visit("gpuGemmBurstGflops", r.gpuGemmBurstGflops);
    visit("gpuGemmSustainedGflops", r.gpuGemmSustainedGflops);
    visit("gpuGemmDropPercent", r.gpuGemmDropPercent);
    visit("deviceReadBurstGBs", r.deviceReadBurstGBs);
    visit("deviceReadSustainedGBs", r.deviceReadSustainedGBs);
    visit("deviceReadDropPercent", r.deviceReadDropPercent);
    visit("loadSeconds", r.loadSeconds);
    visit("loadMethod", r.loadMethod);
    visit("loadUnavailableReason", r.loadUnavailableReason);
  }
};

// flagged is a plain bool, and no rule here ties it to spreadPercent.
struct UploadKernelStat {
  double median = 0;  // in the test's own per-second unit
  double spreadPercent = 0;
  double seconds = 0;
  bool flagged = false;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("median", r.median);
    visit("spreadPercent", r.spreadPercent);
    visit("seconds", r.seconds);
    visit("flagged", r.flagged);
  }
};

struct UploadLatencyPoint {
  // Byte sizes are int64_t here and in the cache and disk records, so sizes past 2^31 fit without
  // overflow.
  int64_t blockBytes = 0;
  double latencyNs = 0;
  std::string tier;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("blockBytes", r.blockBytes);
    visit("latencyNs", r.latencyNs);
    visit("tier", r.tier);
  }
};

struct UploadCacheTier {
  std::string tier;
  int64_t bytes = 0;
  double bandwidthGBs = 0;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("tier", r.tier);
    visit("bytes", r.bytes);
    visit("bandwidthGBs", r.bandwidthGBs);
  }
};

struct UploadCacheLatencyPoint {
  int64_t bytes = 0;
  double latencyNs = 0;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("bytes", r.bytes);
    visit("latencyNs", r.latencyNs);
  }
};

// Wraps a method label and a possibly empty vector of points. The visitor is handed the whole
// vector and must walk each UploadCacheLatencyPoint through its own fields.
struct UploadCacheLatencySweep {
  std::string method;
  std::vector<UploadCacheLatencyPoint> points;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("method", r.method);
    visit("points", r.points);
  }
};

struct UploadCPUPack {
  double integerMops = 0;
  double compressionMBs = 0;
  double aesGBs = 0;
  double shaMBs = 0;
  // The verification flag sits beside the four throughputs without gating them; a false flag does
  // not clear or zero them here.
  bool outputsVerified = false;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("integerMops", r.integerMops);
    visit("compressionMBs", r.compressionMBs);
    visit("aesGBs", r.aesGBs);
    visit("shaMBs", r.shaMBs);
    visit("outputsVerified", r.outputsVerified);
  }
};

struct UploadInference {
  double int8Gops = 0;
  double fp16Gops = 0;
  // toleranceOk is stored beside the int8Mae and fp16Mae figures; nothing here derives it from
  // them.
  bool toleranceOk = false;
  double int8Mae = 0;
  double fp16Mae = 0;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("int8Gops", r.int8Gops);
    visit("fp16Gops", r.fp16Gops);
    visit("toleranceOk", r.toleranceOk);
    visit("int8Mae", r.int8Mae);
    visit("fp16Mae", r.fp16Mae);
  }
};

// One rendered scene at one resolution.
struct UploadFPSDetail {
  std::string name;
  // Resolution, width and height are separate optionals, so a detail may carry a label without
  // dimensions or the reverse, and nothing checks that they agree.
  std::optional<std::string> resolution;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  double avg = 0;
  double low1 = 0;
  double p99FrameTimeMs = 0;
  double clockMHz = 0;
  std::string thermalState;
  std::optional<std::string> api;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("name", r.name);
    visit("resolution", r.resolution);
    visit("width", r.width);
    visit("height", r.height);
    visit("avg", r.avg);
    visit("low1", r.low1);
    visit("p99FrameTimeMs", r.p99FrameTimeMs);
    visit("clockMHz", r.clockMHz);
    visit("thermalState", r.thermalState);
    visit("api", r.api);
  }
};

struct UploadGPUTransfer {
  double bandwidthGBs = 0;
  double textureFillGPixs = 0;
  std::string label;
  bool unifiedMemory = false;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("bandwidthGBs", r.bandwidthGBs);
    visit("textureFillGPixs", r.textureFillGPixs);
    visit("label", r.label);
    visit("unifiedMemory", r.unifiedMemory);
  }
};

struct UploadDiskCurvePoint {
  int64_t second = 0;  // counted from 1
  double MBs = 0;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("second", r.second);
    visit("MBs", r.MBs);
  }
};

struct UploadDiskExtended {
  // Nested record: the visit at the random4k key passes the whole Random4K, so the visitor must
  // recurse into its fields list to reach the five figures.
  struct Random4K {
    double readQ1Iops = 0;
    double writeQ1Iops = 0;
    double readQ32Iops = 0;
    double writeQ32Iops = 0;
    double mixed70Read30WriteMBs = 0;

    template <class Self, class Visit>
    static void fields(Self& r, Visit&& visit) {
      visit("readQ1Iops", r.readQ1Iops);
      visit("writeQ1Iops", r.writeQ1Iops);
      visit("readQ32Iops", r.readQ32Iops);
      visit("writeQ32Iops", r.writeQ32Iops);
      visit("mixed70Read30WriteMBs", r.mixed70Read30WriteMBs);
    }
  };
  struct SequentialWrite {
    int64_t bytes = 0;  // planned size of one pass
    bool unbuffered = false;
    // Points of second and MBs, handed to the visitor as one vector; an empty curve can be
    // represented.
    std::vector<UploadDiskCurvePoint> curve;

    template <class Self, class Visit>
    static void fields(Self& r, Visit&& visit) {
      visit("bytes", r.bytes);
      visit("unbuffered", r.unbuffered);
      visit("curve", r.curve);
    }
  };

  Random4K random4k;
  SequentialWrite sequentialWrite;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("random4k", r.random4k);
    visit("sequentialWrite", r.sequentialWrite);
  }
};

}  // namespace ostvale::upload
