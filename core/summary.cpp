/*
 * Turns a finished run's BenchResults and MachineInfo into the plain-text report. summaryText
 * appends lines section by section in a fixed order: header, CPU and RAM, disk, GPU, LLM (when
 * present), FPS scenes, cache latency and section times. Each helper writes either figures or an
 * "unavailable" line for its section. Column alignment relies on padTo, which counts UTF-8
 * characters rather than bytes.
 */
#include "core/summary.h"

#include <algorithm>
#include <cinttypes>
#include <string_view>
#include <vector>

#include "core/disk_bench.h"
#include "core/format.h"
#include "core/memory_bench.h"
#include "core/model_estimates.h"
#include "extended/cache_latency_lines.h"
#include "llm/llm_report_lines.h"

namespace ostvale::core {
namespace {

// The report's fixed texts.
constexpr const char* kHeaderSeparator = " \u00B7 ";
constexpr const char* kGpuUnavailable = "GPU          unavailable (no Vulkan device)";
constexpr const char* kFpsUnavailable = "FPS          unavailable (no rendered scene)";
constexpr const char* kSceneDefaultReason = "The scene could not run at this resolution.";
constexpr const char* kCacheLatencyHeading =
    "Cache latency, test set 4 (random pointer chase, one dependent load)";
constexpr const char* kSectionTimesHeading = "Section times";
constexpr const char* kTimedTotal = "timed total";

// In print order; the run also records "llm", which the report leaves out.
constexpr const char* kPrintedSections[] = {"preflight", "cpu", "memory",  "disk",
                                            "gpu",       "fps", "expanded"};

// Pads with spaces or cuts to `width` characters, never inside a UTF-8
// sequence.
std::string padTo(std::string_view text, size_t width) {
  // A byte whose top two bits are not 10 begins a character. A new character is refused once
  // `width` have been kept, so continuation bytes of the last kept character still get through.
  // For example, "Café" with width 3 yields "Caf", and with width 5 yields "Café ".
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && count++ == width) break;
    out += text[i];
  }
  if (count < width) out.append(width - count, ' ');
  return out;
}

using Lines = std::vector<std::string>;

// Writes the header line, the two CPU lines and up to three RAM lines.
void addBaseLines(Lines& lines, const MachineInfo& machine, const BenchResults& r) {
  lines.push_back(machine.chip + kHeaderSeparator + machine.macOS + kHeaderSeparator +
                  std::to_string(machine.ramGB) + " GB");
  lines.push_back(formatC("CPU single   %.1f Mwork/s", r.cpu.singleRate));
  // Scaling is speedup per worker, e.g. 6.4x on 8 workers gives 80%.
  lines.push_back(formatC("CPU all      %.0f Mwork/s on %" PRId64 " cores (%.2fx, %.0f%% scaling)",
                          r.cpu.multiRate, r.cpu.workers, r.cpu.speedup,
                          r.cpu.speedup / static_cast<double>(r.cpu.workers) * 100));
  // A memory test that could not allocate its buffers measured nothing: its
  // zeros are not figures.
  if (r.memory.bytes == 0) {
    lines.push_back(std::string("RAM          unavailable (") + kMemoryUnallocatable + ")");
    // Returning here only skips the RAM figures; summaryText still calls the later section
    // helpers.
    return;
  }
  lines.push_back(formatC("RAM read     %.1f GB/s sustained (peak %.1f)", r.memory.read.sustained,
                          r.memory.read.peak));
  lines.push_back(formatC("RAM write    %.1f GB/s sustained (peak %.1f)", r.memory.write.sustained,
                          r.memory.write.peak));
  lines.push_back(formatC("RAM copy     %.1f GB/s sustained (peak %.1f, read + write)",
                          r.memory.copy.sustained, r.memory.copy.peak));
}

void addDiskLines(Lines& lines, const std::optional<DiskResults>& disk, const std::string& reason) {
  if (!disk) {
    // An empty recorded reason falls back to kDiskUnwritable.
    lines.push_back(std::string("Disk         unavailable (") +
                    (reason.empty() ? kDiskUnwritable : reason) + ")");
    return;
  }
  // Only the sustained rates are printed; the peak and spread of disk throughput are left out.
  lines.push_back(formatC("Disk write   %.0f MB/s (%" PRId64 " MiB file, cache bypassed)",
                          disk->write.sustained, disk->fileMB));
  lines.push_back(formatC("Disk read    %.0f MB/s (%" PRId64 " MiB file, cache bypassed)",
                          disk->read.sustained, disk->fileMB));
}

void addGpuLines(Lines& lines, const std::optional<GPUResults>& gpu) {
  if (!gpu) {
    lines.push_back(kGpuUnavailable);
    return;
  }
  lines.push_back(formatC("GPU FP32     %.0f GFLOP/s sustained (peak %.0f, spread %.0f%%)",
                          gpu->fp32.sustained, gpu->fp32.peak, gpu->fp32.spread * 100));
  // FP16, matmul and copy lines appear only when their sustained rate is positive. A zero means
  // the rate was not measured, so it is not printed.
  if (gpu->fp16.sustained > 0) {
    lines.push_back(formatC("GPU FP16     %.0f GFLOP/s sustained (peak %.0f, %.1fx FP32)",
                            gpu->fp16.sustained, gpu->fp16.peak,
                            gpu->fp16.sustained / std::max(gpu->fp32.sustained, 1e-9)));
  }
  if (gpu->matmul.sustained > 0) {
    lines.push_back(
        formatC("GPU matmul   %.0f GFLOP/s sustained (peak %.0f, fp16 in / fp32 accumulate)",
                gpu->matmul.sustained, gpu->matmul.peak));
  }
  if (gpu->copy.sustained > 0) {
    lines.push_back(formatC("GPU copy     %.0f GB/s (peak %.0f, spread %.0f%%)",
                            gpu->copy.sustained, gpu->copy.peak, gpu->copy.spread * 100));
    // Estimates are derived from the GPU copy bandwidth. Only the first estimate whose name begins
    // with "8B, 4" is printed, and at most one.
    for (const ModelEstimate& estimate : modelEstimates(gpu->copy.sustained)) {
      if (!estimate.name.starts_with("8B, 4")) continue;
      lines.push_back(formatC("LLM estimate %.0f tok/s on 8B 4-bit (%.1f GB of weights)",
                              estimate.tokensPerSecond, estimate.sizeGB));
      break;
    }
  }
}

void addFpsLines(Lines& lines, const std::optional<render::FPSResults>& fps) {
  if (!fps) {
    lines.push_back(kFpsUnavailable);
    return;
  }
  // The measured scenes are printed first, in the order they were recorded.
  for (const render::FPSResult& result : fps->scenes) {
    lines.push_back("FPS " + padTo(result.name, 16) + " " +
                    formatC("%-5s %.1f avg / %.1f 1%% low @%" PRId64 "x%" PRId64,
                            result.resolutionLabel().c_str(), result.avg, result.low1, result.width,
                            result.height));
  }
  // Then every scene × resolution pair from the fixed lists that has no measurement gets an N/A
  // line. The line uses the reason recorded under unavailableKey, or kSceneDefaultReason when none
  // was recorded.
  for (const char* scene : render::fpsSceneNames) {
    for (const render::FPSRenderResolution& resolution : render::fpsRenderResolutions) {
      bool measured = std::any_of(fps->scenes.begin(), fps->scenes.end(), [&](const auto& r) {
        return r.name == scene && r.resolutionLabel() == resolution.label;
      });
      if (measured) continue;
      auto reason =
          fps->unavailableScenes.find(render::FPSResults::unavailableKey(scene, resolution.label));
      lines.push_back(
          "FPS " + padTo(scene, 16) + " " + resolution.label + " N/A (" +
          (reason != fps->unavailableScenes.end() ? reason->second : kSceneDefaultReason) + ")");
    }
  }
}

void addCacheLatencyLines(Lines& lines, const std::optional<extended::ExpandedResults>& expanded) {
  // A run without the extended record, or with no latency points, prints no cache section at all,
  // not even the heading.
  if (!expanded || expanded->cacheLatency.points.empty()) return;
  // The blank line sets the cache table apart from the FPS lines above.
  lines.push_back("");
  lines.push_back(kCacheLatencyHeading);
  for (std::string& line : extended::cacheLatencyReportLines(expanded->cacheLatency)) {
    lines.push_back(std::move(line));
  }
}

void addSectionTimes(Lines& lines, const BenchResults& r) {
  if (r.sectionSeconds.empty()) return;
  lines.push_back(kSectionTimesHeading);
  // Only the keys present are listed, in kPrintedSections order, so an unknown key in
  // sectionSeconds is never printed.
  for (const char* key : kPrintedSections) {
    auto entry = r.sectionSeconds.find(key);
    if (entry == r.sectionSeconds.end()) continue;
    lines.push_back("  " + padTo(key, 12) + formatC(" %6.1f s", entry->second));
  }
  // The total is r.seconds, not the sum of the rows. It includes the LLM time but excludes the
  // preflight row printed above it.
  lines.push_back("  " + padTo(kTimedTotal, 12) + formatC(" %6.1f s", r.seconds));
}

}  // namespace

std::string summaryText(const MachineInfo& machine, const BenchResults& results) {
  Lines lines;
  addBaseLines(lines, machine, results);
  addDiskLines(lines, results.disk, results.diskUnavailableReason);
  addGpuLines(lines, results.gpu);
  if (results.llm) {
    for (std::string& line : llm::llmReportLines(*results.llm)) lines.push_back(std::move(line));
  }
  addFpsLines(lines, results.fps);
  addCacheLatencyLines(lines, results.expanded);
  addSectionTimes(lines, results);

  std::string text;
  // Lines are joined with "\n" and no line break follows the last one; no lines at all gives an
  // empty string.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace ostvale::core
