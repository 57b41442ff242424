/*
 * Tests how a finished run's gaps become UploadUnavailableTest rows: unavailable FPS scenes,
 * failed correctness checks and missing LLM headline figures. Also tests `capDetail`, which limits
 * detail text to 160 user-perceived characters. `failedCorrectnessNotes` picks the failed checks
 * that feed the `unavailableTests` call.
 */
#include "upload/unavailable_tests.h"

#include <gtest/gtest.h>

#include "upload/score_keys.h"

namespace ostvale::upload {
namespace {

// Keeps only the test names, so whole row lists compare as ordered vectors.
std::vector<std::string> testsOf(const std::vector<UploadUnavailableTest>& rows) {
  std::vector<std::string> tests;
  for (const UploadUnavailableTest& row : rows) tests.push_back(row.test);
  return tests;
}

TEST(SceneUnavailableTests, KeysOfTheExamples) {
  struct Case {
    const char* key;
    std::vector<std::string> tests;
  };
  // A key is "Name@resolution", and the name becomes a camel-case part after "fps": "RT Shadows"
  // becomes "RtShadows". For the RT scenes, 1080p also lists the resolution-free Avg/Low pair, and
  // Instancing@1080p does not. A bare name or an empty resolution counts as 1080p. An unknown
  // scene such as "Fog", or an empty name, gives no rows.
  const Case cases[] = {
      {"RT Reflections@1080p",
       {"fpsRtReflections1080pAvg", "fpsRtReflections1080pLow", "fpsRtReflectionsAvg",
        "fpsRtReflectionsLow"}},
      {"RT Shadows@4K", {"fpsRtShadows4KAvg", "fpsRtShadows4KLow"}},
      {"Instancing@1080p", {"fpsInstancing1080pAvg", "fpsInstancing1080pLow"}},
      {"RT Shadows",
       {"fpsRtShadows1080pAvg", "fpsRtShadows1080pLow", "fpsRtShadowsAvg", "fpsRtShadowsLow"}},
      {"RT Shadows@",
       {"fpsRtShadows1080pAvg", "fpsRtShadows1080pLow", "fpsRtShadowsAvg", "fpsRtShadowsLow"}},
      {"Particles@720p", {"fpsParticles720pAvg", "fpsParticles720pLow"}},
      {"Fog@1080p", {}},
      {"@4K", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Every scene row has reason "hardware" and the given text as its detail.
    std::vector<UploadUnavailableTest> rows = sceneUnavailableTests(c.key, "no ray tracing");
    EXPECT_EQ(testsOf(rows), c.tests);
    for (const UploadUnavailableTest& row : rows) {
      EXPECT_EQ(row.reason, "hardware");
      EXPECT_EQ(row.detail, "no ray tracing");
    }
  }
  // An empty detail yields no rows even for a known key.
  EXPECT_TRUE(sceneUnavailableTests("RT Shadows@4K", "").empty());
}

// Up to 160 characters are kept. Longer text is cut to 157 characters plus "...", for 160 in all.
TEST(CapDetail, CutsAfter160UserPerceivedCharacters) {
  EXPECT_EQ(capDetail(std::string(160, 'a')), std::string(160, 'a'));
  EXPECT_EQ(capDetail(std::string(161, 'a')), std::string(157, 'a') + "...");
  EXPECT_EQ(capDetail(std::string(200, 'b')), std::string(157, 'b') + "...");
  // 160 characters of two or more bytes each are kept whole.
  std::string accented;
  // Counted in user-perceived characters, not bytes. Each "e" plus combining accent is one
  // character, so 320 code points stay whole. Each eight-byte flag counts once, so 170 flags
  // become 157 flags plus "...".
  for (int i = 0; i < 160; ++i) accented += "e\u0301";  // e and a combining acute: one character
  EXPECT_EQ(capDetail(accented), accented);
  std::string flags;
  for (int i = 0; i < 170; ++i) flags += "\U0001F1E9\U0001F1EA";  // one flag, eight bytes
  std::string kept;
  for (int i = 0; i < 157; ++i) kept += "\U0001F1E9\U0001F1EA";
  EXPECT_EQ(capDetail(flags), kept + "...");
}

// Builds results with only the FPS section present, carrying the given scene-to-detail map.
core::BenchResults withScenes(std::map<std::string, std::string> unavailable) {
  core::BenchResults results;
  results.fps.emplace();
  results.fps->unavailableScenes = std::move(unavailable);
  return results;
}

// Rows follow the map's byte order of keys. "Lighting@1440p" comes first but gives no rows because
// its detail is empty. Then "Overdraw@4K" gives rows 0–1, "RT Shadows" with R2 gives rows 2–5, and
// "RT Shadows@1080p" with R1 gives rows 6–9. The same tests appear twice and are not merged.
TEST(UnavailableTests, SceneRowsComeInKeyOrderAndRepeatForABareName) {
  core::BenchResults results = withScenes({{"RT Shadows@1080p", "R1"},
                                           {"RT Shadows", "R2"},
                                           {"Overdraw@4K", "R3"},
                                           {"Lighting@1440p", ""}});
  std::vector<UploadUnavailableTest> rows = unavailableTests(results, {});
  EXPECT_EQ(testsOf(rows), (std::vector<std::string>{"fpsOverdraw4KAvg", "fpsOverdraw4KLow",
                                                     "fpsRtShadows1080pAvg", "fpsRtShadows1080pLow",
                                                     "fpsRtShadowsAvg", "fpsRtShadowsLow",
                                                     "fpsRtShadows1080pAvg", "fpsRtShadows1080pLow",
                                                     "fpsRtShadowsAvg", "fpsRtShadowsLow"}));
  EXPECT_EQ(rows[2].detail, "R2");
  EXPECT_EQ(rows[6].detail, "R1");
}

// Rows follow a fixed order of gated checks, not the map's key order: memory's three RAM scores
// come before cpuPack's four, although "cpuPack" sorts first. "warp" is not gated and gives
// nothing. Only the note is capped, before the prefix is added, so row 3 carries the prefix plus
// 157 'n' and "...".
TEST(UnavailableTests, FailedChecksListTheirScoresOnce) {
  core::BenchResults results;
  std::string longNote(200, 'n');
  std::map<std::string, std::string> failed = {
      {"memory", "checksum mismatch"}, {"cpuPack", longNote}, {"warp", "not a gated check"}};
  std::vector<UploadUnavailableTest> rows = unavailableTests(results, failed);
  EXPECT_EQ(testsOf(rows),
            (std::vector<std::string>{"ramRead", "ramWrite", "ramCopy", "cpuIntegerMops",
                                      "cpuCompressionMBs", "cpuAesGBs", "cpuShaMBs"}));
  EXPECT_EQ(rows[0].detail, "seeded correctness check failed: checksum mismatch");
  EXPECT_EQ(rows[3].detail, "seeded correctness check failed: " + std::string(157, 'n') + "...");
  for (const UploadUnavailableTest& row : rows) EXPECT_EQ(row.reason, "hardware");
}

// A missing prefill figure without a reason gets the fixed GEMM text. A missing decode figure gets
// its own reason, capped from 300 to 160 characters.
TEST(UnavailableTests, LlmRowsForMissingHeadlineFigures) {
  core::BenchResults results;
  results.llm.emplace();
  results.llm->llmDecodeUnavailableReason = std::string(300, 'd');
  std::vector<UploadUnavailableTest> rows = unavailableTests(results, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (UploadUnavailableTest{"llmPrefillToks", "hardware",
                                            "the FP16 prefill GEMM could not run on this device"}));
  EXPECT_EQ(rows[1].test, "llmDecodeToks8B");
  EXPECT_EQ(rows[1].detail, std::string(157, 'd') + "...");

  // Once prefill and the 8B decode figure are present, no LLM rows remain, even with the 70B
  // figure absent. With no LLM section at all there are none either.
  results.llm->llmPrefillToks = 10;
  results.llm->llmDecodeToks8B = 2;
  results.llm->llmDecodeToks70B.reset();
  EXPECT_TRUE(unavailableTests(results, {}).empty());
  results.llm.reset();
  EXPECT_TRUE(unavailableTests(results, {}).empty());
}

// Only the exact status "failed" counts: "Failed" and "unavailable" are skipped. For a repeated
// name the later row's note replaces the earlier one. Results without the expanded section give an
// empty map.
TEST(FailedCorrectnessNotes, OnlyRowsThatFailedLaterRowWins) {
  core::BenchResults results;
  EXPECT_TRUE(failedCorrectnessNotes(results).empty());
  results.expanded.emplace();
  results.expanded->correctness.tests = {{"memory", "failed", "m", std::nullopt, "first"},
                                         {"gpuFp16", "unavailable", "m", std::nullopt, "n"},
                                         {"cpuPack", "Failed", "m", std::nullopt, "n"},
                                         {"memory", "failed", "m", std::nullopt, "second"}};
  EXPECT_EQ(failedCorrectnessNotes(results),
            (std::map<std::string, std::string>{{"memory", "second"}}));
}

}  // namespace
}  // namespace ostvale::upload
