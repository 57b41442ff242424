/*
 * Runs the compute correctness suite against real GPU kernels built from shader source, which some
 * tests edit to corrupt or break kernels. check feeds fixed passing memory, CPU-pack and inference
 * inputs and captures standard error and the progress reports. It also asserts that the seven rows
 * come back in a fixed order with the seed printed in hex. The tests then look rows up by name to
 * see which verify, fail or go unavailable, and how many reports the suite made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extended/correctness.h"
#include "tests/gpu/gpu_fixture.h"

namespace ostvale::extended {
namespace {

// The row order the suite must produce; check compares each result row with this list by position.
const char* const kRowNames[] = {"memory",  "cpuPack",   "inference", "gpuFp32",
                                 "gpuFp16", "gpuMatmul", "gpuCopy"};

struct CorrectnessRun {
  CorrectnessResults results;
  std::vector<double> reports;  // within of each, all in phase correctness
  std::string err;
};

// The CPU-pack and inference inputs are set to pass, so the failed or unavailable rows seen in
// these tests are GPU rows.
CorrectnessRun check(std::string_view source) {
  CPUPackResults pack;
  pack.outputsVerified = true;
  InferenceResults inference;
  inference.toleranceOk = true;
  CorrectnessConfig config;
  config.source = source;
  CorrectnessRun run;
  ::testing::internal::CaptureStderr();
  // The seed 0xff is echoed in the results as "ff".
  run.results = runComputeCorrectness(
      0xff, MemoryExtendedResults{}, pack, inference,
      [&](const core::BenchProgress& p) {
        EXPECT_EQ(p.phase, core::BenchPhase::correctness);
        run.reports.push_back(p.within);
      },
      config);
  run.err = ::testing::internal::GetCapturedStderr();
  const auto& tests = run.results.tests;
  EXPECT_EQ(tests.size(), 7u);
  // Capped at seven so that a longer result cannot index past kRowNames.
  for (size_t i = 0; i < tests.size() && i < 7; ++i) EXPECT_EQ(tests[i].name, kRowNames[i]);
  EXPECT_EQ(run.results.seed, "ff");
  return run;
}

const CorrectnessTestResult& rowNamed(const CorrectnessResults& r, const std::string& name) {
  for (const CorrectnessTestResult& t : r.tests)
    if (t.name == name) return t;
  // A static empty row lets a missing name fail the test and still return a reference that stays
  // valid.
  static const CorrectnessTestResult none;
  ADD_FAILURE() << "no row " << name;
  return none;
}

class CorrectnessGpuTest : public gpu::testing::GpuTest {};

// The kernels compute exactly what the references do.
TEST_F(CorrectnessGpuTest, EveryRowVerifiedWithNoError) {
  CorrectnessRun run = check(core::shaderSource());
  EXPECT_EQ(run.results.verifiedCount, 7);
  for (const CorrectnessTestResult& t : run.results.tests) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.status, "verified") << t.note;
    // The arithmetic GPU rows must match their references exactly; gpuCopy is left out of this
    // error check.
    if (t.name.starts_with("gpu") && t.name != "gpuCopy") {
      EXPECT_EQ(t.maxAbsError, 0.0);
      EXPECT_EQ(t.note, "max relative error 0.00e+00");
    }
  }
  // One report at 0 when the suite starts and one at 1 when it ends.
  EXPECT_EQ(run.reports, (std::vector<double>{0, 1}));
  EXPECT_EQ(run.err, "");
}

// Kernels changed to write wrong values, or NaN, fail their own rows; a NaN
// leaves a row without an error figure. Each row is checked on its own, so
// all four fail together.
TEST_F(CorrectnessGpuTest, CorruptedKernelsFailTheirRows) {
  struct Edit {
    const char* from;
    const char* wrong;
    const char* nan;
  };
  // Each edit finds one line of the shader source and swaps in either a slightly wrong version or
  // one multiplied by a NaN, one edit per GPU row.
  const Edit edits[] = {
      {"outputs[gid] = sum;", "outputs[gid] = sum * 1.001;",
       "outputs[gid] = sum * uintBitsToFloat(0x7fc00000u);"},
      {"outputs[gid] = float(sum);", "outputs[gid] = float(sum) + 0.0234375;",
       "outputs[gid] = float(sum) * uintBitsToFloat(0x7fc00000u);"},
      {"agree ? first :", "agree ? first * 2.0 :",
       "agree ? first * uintBitsToFloat(0x7fc00000u) :"},
      {"ELEMENT(outputs, gid) = ELEMENT(inputs, gid);",
       "ELEMENT(outputs, gid) = ELEMENT(inputs, gid) + vec4(1.0);",
       "ELEMENT(outputs, gid) = ELEMENT(inputs, gid) * uintBitsToFloat(0x7fc00000u);"},
  };
  for (bool nan : {false, true}) {
    SCOPED_TRACE(nan ? "NaN" : "wrong values");
    std::string source(core::shaderSource());
    for (const Edit& e : edits) {
      size_t at = source.find(e.from);
      ASSERT_NE(at, std::string::npos) << e.from;
      // Only the first occurrence of each line is replaced.
      source.replace(at, std::string(e.from).size(), nan ? e.nan : e.wrong);
    }
    CorrectnessRun run = check(source);
    for (const char* name : {"gpuFp32", "gpuFp16", "gpuMatmul", "gpuCopy"}) {
      SCOPED_TRACE(name);
      const CorrectnessTestResult& row = rowNamed(run.results, name);
      EXPECT_EQ(row.status, "failed");
      bool arithmetic = std::string(name) != "gpuCopy";
      // The arithmetic rows keep an error figure for wrong values but lose it for NaN; the copy
      // row has none in either case.
      EXPECT_EQ(row.maxAbsError.has_value(), arithmetic && !nan);
      EXPECT_NE(row.note.find("did not match"), std::string::npos) << row.note;
    }
    // The three non-GPU rows still verify.
    EXPECT_EQ(run.results.verifiedCount, 3);
    EXPECT_EQ(run.results.failedCount, 4);
    EXPECT_EQ(run.results.unavailableCount, 0);
  }
}

// Kernels that do not compile: one line on standard error, the GPU rows
// unavailable, and no closing report.
TEST_F(CorrectnessGpuTest, BrokenKernelsLeaveTheGpuRowsUnavailable) {
  std::string source(core::shaderSource());
  const std::string line = "outputs[gid] = sum;";
  // This single edit makes the whole library fail to build, so all four GPU rows share one method
  // and one note.
  source.replace(source.find(line), line.size(), "outputs[gid] = sum + missingOne;");
  CorrectnessRun run = check(source);
  for (const char* name : {"gpuFp32", "gpuFp16", "gpuMatmul", "gpuCopy"}) {
    const CorrectnessTestResult& row = rowNamed(run.results, name);
    EXPECT_EQ(row.status, "unavailable");
    EXPECT_EQ(row.method, "shader build");
    EXPECT_EQ(row.note, "the GPU shader library failed to compile");
  }
  EXPECT_EQ(run.results.verifiedCount, 3);
  EXPECT_EQ(run.results.unavailableCount, 4);
  EXPECT_EQ(run.reports, (std::vector<double>{0}));
  EXPECT_EQ(run.err.rfind("correctness: Vulkan shader build failed: ", 0), 0u) << run.err;
  // The first newline is the last character, so the message is exactly one line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

// A kernel missing from the library leaves only its row unavailable.
TEST_F(CorrectnessGpuTest, AMissingKernelLeavesItsRowUnavailable) {
  std::string source(core::shaderSource());
  const std::string section = "#ifdef COMPUTE_mmaLoop\n";
  // Renaming the section guard drops only the mmaLoop kernel; the library still builds, so the
  // suite ends with its closing report.
  source.replace(source.find(section), section.size(), "#ifdef COMPUTE_mmaLoopGone\n");
  CorrectnessRun run = check(source);
  const CorrectnessTestResult& row = rowNamed(run.results, "gpuMatmul");
  EXPECT_EQ(row.status, "unavailable");
  EXPECT_EQ(row.method, "mmaLoop pipeline");
  EXPECT_EQ(row.note, "the matrix multiply pipeline could not be built");
  EXPECT_EQ(run.results.verifiedCount, 6);
  EXPECT_EQ(run.reports, (std::vector<double>{0, 1}));
}

}  // namespace
}  // namespace ostvale::extended
