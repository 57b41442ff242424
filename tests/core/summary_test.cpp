/*
 * Checks summaryText, which renders a MachineInfo and a BenchResults into the plain-text report.
 * fullResults fills every section with fixed figures. Six golden cases each remove one section and
 * compare the whole text with a stored file under OSTVALE_TEST_DATA_DIR. Further tests pin single
 * behaviours: the disk reason, unmeasured memory, a missing extended section, a GPU without kernel
 * figures, the section-times block, scene name padding and cutting, and integers beyond 32 bits.
 */
#include "core/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/disk_bench.h"

namespace ostvale::core {
namespace {

// A file that fails to open yields an empty string, which the golden test rejects before
// comparing.
std::string readGolden(const std::string& name) {
  std::ifstream in(std::string(OSTVALE_TEST_DATA_DIR) + "/golden/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// getline strips each newline, and a trailing newline adds no empty last entry.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only chip, OS and RAM are set; the golden texts depend on these exact values.
MachineInfo sampleMachine() {
  MachineInfo machine;
  machine.chip = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics";
  machine.macOS = "Debian GNU/Linux 12";
  machine.ramGB = 24;
  return machine;
}

llm::LlmResults sampleLlm() {
  llm::LlmResults r;
  r.llmPrefillToks = 625;
  r.llmDecodeToks8B = 14.583;
  r.llmDecodeToks70B = 1.667;
  r.llmPrefillGflops = 10000;
  r.llmDecodeBandwidthGBs = 100;
  r.llmDecodeBufferBytes = 4000000000;
  r.llmDecodePoints = {{1000000000, 98.5, "timed"}, {4000000000, 100, "timed"}};
  r.llmPrefillShapes = {{4096, 10000, 625, "timed"}, {512, 8000, 500, "timed"}};
  r.correctnessNote = "seeded 64x64x64 GEMM vs CPU reference, max abs err 1.22e-04";
  r.llmInt8GemmTops = 3.217;
  r.llmInt8GemmMethod = "INT8 dot-product GEMM, int32 accumulate";
  r.llmFp8GemmUnavailableReason = "no FP8 type on this device";
  r.llmKvCacheBandwidthGBs = 85.43;
  r.llmKvCacheBytes = 268435456;
  r.llmKvCacheMethod = "KV-cache read pattern";
  r.llmUnifiedMemoryMethod = "no unified memory on this device";
  r.llmPrefillRepeatabilityCVPercent = 1.234;
  r.llmDecodeRepeatabilityCVPercent = 0.5;
  r.llmRepeatabilityMethod = "three independent repeats";
  r.llmNpuMethod = "not measured";
  r.llmNpuUnavailableReason = "no NPU number is claimed";
  r.llmTokensPerWattMethod = "not measured";
  r.llmTokensPerWattUnavailableReason = "no power counter";
  return r;
}

// Frames are fixed at 30; the resolution decides the label printed, for example 3840x2160 as 4K
// and 1920x1080 as 1080p.
render::FPSResult scene(const char* name, double avg, double low1, int64_t width, int64_t height) {
  render::FPSResult result;
  result.name = name;
  result.avg = avg;
  result.low1 = low1;
  result.frames = 30;
  result.width = width;
  result.height = height;
  return result;
}

render::FPSResults sampleFps() {
  render::FPSResults fps;
  fps.device = "llvmpipe";
  fps.scenes = {
      scene("Instancing", 1234.56, 987.64, 1920, 1080),
      scene("Overdraw", 455.02, 300.11, 1920, 1080),
      scene("Instancing", 120.44, 98.04, 3840, 2160),
      scene("Lighting", 60.0, 55.0, 1280, 720),
  };
  // Printed nowhere: the report covers the scene grid only.
  fps.sustained = scene("Instancing", 999, 999, 1920, 1080);
  // Each entry pairs a scene@resolution label with the reason it did not run.
  const std::string noRayTracing = "Vulkan ray tracing is unavailable on this GPU.";
  fps.unavailableScenes = {
      {"RT Reflections@1080p", noRayTracing},
      {"RT Reflections@1440p", noRayTracing},
      {"RT Shadows@1080p", noRayTracing},
      {"RT Shadows@1440p", noRayTracing},
      {"RT Shadows@4K", noRayTracing},
      {"Overdraw@4K", "The blended overdraw scene did not complete at 4K."},
  };
  return fps;
}

// The cache points straddle the KiB/MiB boundary at 1048575 and 1048576 bytes, and sectionSeconds
// has one entry per section key.
BenchResults fullResults() {
  BenchResults r;
  r.cpu.singleRate = 412.345;
  r.cpu.multiRate = 3050.6;
  r.cpu.workers = 8;
  r.cpu.speedup = 7.36;
  r.memory.bytes = 268435456;
  r.memory.read = {41.27, 43.91, 0.01};
  r.memory.write = {28.04, 30.57, 0.01};
  r.memory.copy = {52.66, 55.12, 0.01};
  r.disk = DiskResults{256, {1834.4, 1900, 0.02}, {2511.8, 2600, 0.03}};
  r.gpu = GPUResults{"llvmpipe",           {1523.4, 1601.2, 0.042}, {2980.7, 3104.9, 0.01},
                     {812.2, 840.6, 0.01}, {88.3, 91.7, 0.031},     true};
  r.fps = sampleFps();
  // This is printed to one decimal as the 666.7 s timed total.
  r.seconds = 666.66;
  r.expanded = extended::ExpandedResults{};
  r.expanded->cacheLatency.points = {
      {8192, 1.234}, {1048575, 3.5}, {1048576, 4.0}, {268435456, 95.456}};
  r.llm = sampleLlm();
  r.sectionSeconds = {{"preflight", 5.02}, {"cpu", 12.3},  {"memory", 4.56},     {"disk", 8.91},
                      {"gpu", 25.04},      {"fps", 183.7}, {"expanded", 402.15}, {"llm", 30.2}};
  return r;
}

// A golden file name and the change applied to fullResults before rendering.
struct GoldenCase {
  const char* file;
  std::function<void(BenchResults&)> change;
};

TEST(SummaryText, MatchesGoldenTexts) {
  const GoldenCase cases[] = {
      {"summary_full.txt", [](BenchResults&) {}},
      {"summary_no_disk.txt", [](BenchResults& r) { r.disk.reset(); }},
      {"summary_no_gpu.txt", [](BenchResults& r) { r.gpu.reset(); }},
      {"summary_no_scenes.txt", [](BenchResults& r) { r.fps.reset(); }},
      {"summary_no_cache_points.txt",
       [](BenchResults& r) { r.expanded->cacheLatency.points.clear(); }},
      {"summary_no_llm.txt", [](BenchResults& r) { r.llm.reset(); }},
  };
  // Each case starts from a fresh fullResults, so the changes never accumulate.
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::string expected = readGolden(c.file);
    ASSERT_FALSE(expected.empty());
    BenchResults results = fullResults();
    c.change(results);
    EXPECT_EQ(summaryText(sampleMachine(), results), expected);
  }
}

TEST(SummaryText, AbsentDiskNamesItsReason) {
  BenchResults results = fullResults();
  results.disk.reset();
  // The reason is printed in parentheses after "unavailable" on the Disk line.
  results.diskUnavailableReason = kDiskInMemory;
  EXPECT_NE(summaryText(sampleMachine(), results)
                .find("\nDisk         unavailable (the temp directory is in memory, not on a disk; "
                      "point TMPDIR at a directory on a disk)\n"),
            std::string::npos);
}

TEST(SummaryText, MemoryThatWasNotMeasuredSaysSoInsteadOfZeros) {
  BenchResults results = fullResults();
  results.memory = MemoryResults{};  // what the test returns when it cannot allocate
  std::vector<std::string> lines = splitLines(summaryText(sampleMachine(), results));
  ASSERT_GT(lines.size(), 4u);
  // An all-default MemoryResults turns the fourth line into an unavailable RAM line, and the next
  // line starts straight with Disk write.
  EXPECT_EQ(lines[3], "RAM          unavailable (could not allocate the test buffers)");
  EXPECT_EQ(lines[4].rfind("Disk write", 0), 0u) << lines[4];
}

TEST(SummaryText, NoExtendedSectionPrintsNoCacheBlock) {
  BenchResults results = fullResults();
  results.expanded.reset();
  // A missing extended section renders exactly like one with no cache points.
  EXPECT_EQ(summaryText(sampleMachine(), results), readGolden("summary_no_cache_points.txt"));
}

TEST(SummaryText, GpuWithoutMeasuredKernelsPrintsOnlyTheFp32Line) {
  BenchResults results = fullResults();
  // A default GPUResults keeps the FP32 line with zero figures, followed directly by the LLM
  // block, and drops the FP16, matmul, copy and LLM estimate lines.
  results.gpu = GPUResults{};
  std::string text = summaryText(sampleMachine(), results);
  EXPECT_NE(text.find("\nGPU FP32     0 GFLOP/s sustained (peak 0, spread 0%)\nLLM, test set 6"),
            std::string::npos);
  EXPECT_EQ(text.find("GPU FP16"), std::string::npos);
  EXPECT_EQ(text.find("GPU matmul"), std::string::npos);
  EXPECT_EQ(text.find("GPU copy"), std::string::npos);
  EXPECT_EQ(text.find("LLM estimate"), std::string::npos);
}

TEST(SummaryText, SectionTimesFollowTheMap) {
  BenchResults results = fullResults();
  // With no section times the report ends on the last cache line, with neither heading nor timed
  // total.
  results.sectionSeconds.clear();
  std::string text = summaryText(sampleMachine(), results);
  EXPECT_EQ(text.find("Section times"), std::string::npos);
  EXPECT_EQ(text.find("timed total"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nCache 256 MiB   95.46 ns per random load"));

  // One entry brings the block back, and the report then ends with the heading and the timed total
  // taken from results.seconds: 666.66 shows as 666.7.
  results.sectionSeconds = {{"llm", 30.2}};
  std::vector<std::string> lines = splitLines(summaryText(sampleMachine(), results));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Section times");
  EXPECT_EQ(lines.back(), "  timed total   666.7 s");
}

TEST(SummaryText, SceneLabelsAndNamesArePaddedAndCut) {
  BenchResults results = fullResults();
  // The first name runs past 16 characters; the second has accented letters that take two bytes
  // each in UTF-8.
  results.fps->scenes = {scene("A scene name longer than sixteen", 10, 5, 3840, 2160),
                         scene("Lumi\u00E8re \u00E9clair\u00E9e du soir", 10, 5, 1920, 1080)};
  results.fps->unavailableScenes.clear();
  std::vector<std::string> lines = splitLines(summaryText(sampleMachine(), results));
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // The name is cut to its first 16 characters, and the resolution label is padded to five
  // columns.
  EXPECT_TRUE(has("FPS A scene name lon 4K    10.0 avg / 5.0 1% low @3840x2160"));
  // Cut after 16 characters, not 16 bytes, so no UTF-8 sequence is split.
  EXPECT_TRUE(has("FPS Lumi\u00E8re \u00E9clair\u00E9e 1080p 10.0 avg / 5.0 1% low @1920x1080"));
  // Even with unavailableScenes cleared, RT Reflections at 4K still prints as N/A with a general
  // reason.
  EXPECT_TRUE(has("FPS RT Reflections   4K N/A (The scene could not run at this resolution.)"));
}

TEST(SummaryText, LargeIntegersPrintInFull) {
  BenchResults results = fullResults();
  // All three values exceed the 32-bit range (4294967297 is 2^32 + 1), so any narrowing while
  // formatting would print a wrong number.
  results.cpu.workers = 5000000000;
  results.disk->fileMB = 4294967297;
  MachineInfo machine = sampleMachine();
  machine.ramGB = 3000000000;
  std::string text = summaryText(machine, results);
  EXPECT_NE(text.find(" \u00B7 3000000000 GB\n"), std::string::npos);
  EXPECT_NE(text.find("on 5000000000 cores"), std::string::npos);
  EXPECT_NE(text.find("(4294967297 MiB file, cache bypassed)"), std::string::npos);
}

}  // namespace
}  // namespace ostvale::core
