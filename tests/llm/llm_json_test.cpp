/*
 * Tests how an LlmResults record becomes JSON and is read back. It covers which keys are written,
 * how figures that are absent or not finite are left out with a reason, and which malformed
 * documents reading refuses. everyFieldSet gives every field a value of its own, so a swapped or
 * dropped field shows, and keysOf lets key sets be compared without regard to order.
 */
#include "llm/llm_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace ostvale::llm {
namespace {

using nlohmann::json;

// Iterates the object's members and keeps only their names, so tests can compare key sets
// regardless of order.
std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

// Every field present, each with a value of its own.
LlmResults everyFieldSet() {
  LlmResults r;
  r.llmPrefillToks = 40;
  r.llmDecodeToks8B = 14.583;
  r.llmDecodeToks70B = 1.667;
  r.llmPrefillGflops = 640;
  r.llmDecodeBandwidthGBs = 100;
  r.llmDecodeBufferBytes = 4000000000;
  r.llmDecodePoints = {{1000000000, 98.25, "timed"}, {4000000000, 100, "timed"}};
  r.llmPrefillShapes = {{4096, 640, 40, "gemm"}, {512, 600.5, 37.531, "gemm"}};
  r.llmPrefillUnavailableReason = "p";
  r.llmDecodeUnavailableReason = "d";
  r.llmInt8GemmTops = 1.25;
  r.llmInt8GemmMethod = "int8";
  r.llmInt8GemmUnavailableReason = "i";
  r.llmFp8GemmTflops = 2.5;
  r.llmFp8GemmUnavailableReason = "f";
  r.llmKvCacheBandwidthGBs = 80.125;
  r.llmKvCacheBytes = 268435456;
  r.llmKvCacheMethod = "kv";
  r.llmKvCacheUnavailableReason = "k";
  r.llmUnifiedMemoryBandwidthGBs = 100;
  r.llmUnifiedMemoryMethod = "unified";
  r.llmPrefillRepeatabilityCVPercent = 0.5;
  r.llmDecodeRepeatabilityCVPercent = 1.75;
  r.llmRepeatabilityMethod = "repeats";
  r.llmNpuTops = 11;
  r.llmNpuMethod = "not measured";
  r.llmNpuUnavailableReason = "n";
  r.llmTokensPerWatt = 3;
  r.llmTokensPerWattMethod = "not measured";
  r.llmTokensPerWattUnavailableReason = "w";
  return r;
}

// With nothing measured, only the model, method, formula, the two reasons and both lists remain,
// and the lists are written as empty arrays rather than null.
TEST(LlmJson, UnmeasuredRecordHasSevenKeys) {
  json out = llmResultsJson(unmeasuredLlmResults("no device"));
  EXPECT_EQ(keysOf(out),
            (std::set<std::string>{"llmModel", "llmMethod", "llmFormula", "llmDecodePoints",
                                   "llmPrefillShapes", "llmPrefillUnavailableReason",
                                   "llmDecodeUnavailableReason"}));
  EXPECT_TRUE(out["llmDecodePoints"].is_array() && out["llmDecodePoints"].empty());
  EXPECT_TRUE(out["llmPrefillShapes"].is_array() && out["llmPrefillShapes"].empty());
  EXPECT_EQ(out.dump().find("null"), std::string::npos);
}

TEST(LlmJson, FullRecordWritesThirtyThreeKeysAndReadsBack) {
  LlmResults r = everyFieldSet();
  // correctnessNote is not part of the written record, so setting it changes nothing in the
  // output.
  r.correctnessNote = "max abs err 1.00e-04";
  json out = llmResultsJson(r);
  EXPECT_EQ(out.size(), 33u);
  EXPECT_FALSE(out.contains("correctnessNote"));
  LlmResults withoutNote = everyFieldSet();
  EXPECT_EQ(out, llmResultsJson(withoutNote));

  // Through text, as the upload sends it.
  std::optional<LlmResults> back = llmResultsFromJson(json::parse(out.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, withoutNote);
}

TEST(LlmJson, ElementRecordsLeaveAbsentFiguresOut) {
  // A missing bandwidth drops its key entirely, and the method text stays.
  EXPECT_EQ(llmDecodePointJson({4000000000, std::nullopt, "buffer too large"}).dump(),
            R"({"bytes":4000000000,"method":"buffer too large"})");
  EXPECT_EQ(keysOf(llmPrefillShapeJson({512, std::nullopt, std::nullopt, "failed"})),
            (std::set<std::string>{"promptTokens", "method"}));
}

// JSON has no NaN or infinity: such a figure goes the way of one that was
// not measured, absent with its reason, and takes its derived figures along.
TEST(LlmJson, NonFiniteFiguresAreAbsentWithTheirReason) {
  const std::string notFinite = "the measurement gave no finite number";
  LlmResults r = everyFieldSet();
  // These reasons are cleared so that the non-finite text can be seen to fill them.
  r.llmPrefillUnavailableReason.reset();
  r.llmDecodeUnavailableReason.reset();
  r.llmKvCacheUnavailableReason.reset();
  r.llmPrefillToks = std::nan("");
  r.llmDecodeBandwidthGBs = INFINITY;
  r.llmKvCacheBandwidthGBs = -INFINITY;
  r.llmInt8GemmTops = std::nan("");  // keeps the reason it has
  r.llmDecodeRepeatabilityCVPercent = INFINITY;
  r.llmDecodePoints[0].bandwidthGBs = std::nan("");
  r.llmPrefillShapes[1].prefillToks = INFINITY;
  json out = llmResultsJson(r);
  EXPECT_EQ(out.dump().find("null"), std::string::npos);

  // Besides the non-finite figures themselves, the figures that go with them are gone too, such as
  // the decode buffer size, the token rates and the KV method.
  for (const char* gone :
       {"llmPrefillToks", "llmPrefillGflops", "llmDecodeBandwidthGBs", "llmDecodeBufferBytes",
        "llmDecodeToks8B", "llmDecodeToks70B", "llmUnifiedMemoryBandwidthGBs",
        "llmKvCacheBandwidthGBs", "llmKvCacheBytes", "llmKvCacheMethod", "llmInt8GemmTops",
        "llmInt8GemmMethod", "llmDecodeRepeatabilityCVPercent"}) {
    EXPECT_FALSE(out.contains(gone)) << gone;
  }
  EXPECT_EQ(out["llmPrefillUnavailableReason"], notFinite);
  EXPECT_EQ(out["llmDecodeUnavailableReason"], notFinite);
  EXPECT_EQ(out["llmKvCacheUnavailableReason"], notFinite);
  // A reason that is already set is kept rather than replaced by the non-finite text.
  EXPECT_EQ(out["llmInt8GemmUnavailableReason"], "i");
  // The other repeatability figure still stands, and with it the method.
  EXPECT_EQ(out["llmPrefillRepeatabilityCVPercent"], 0.5);
  EXPECT_EQ(out["llmRepeatabilityMethod"], "repeats");

  // A point with a non-finite bandwidth keeps its bytes and carries the reason as its method.
  EXPECT_EQ(out["llmDecodePoints"][0],
            json::parse(R"({"bytes":1000000000,"method":")" + notFinite + R"("})"));
  EXPECT_EQ(keysOf(out["llmPrefillShapes"][1]), (std::set<std::string>{"promptTokens", "method"}));
  EXPECT_EQ(out["llmPrefillShapes"][1]["method"], notFinite);
  // The finite shape beside it is written unchanged.
  EXPECT_EQ(out["llmPrefillShapes"][0], llmPrefillShapeJson(r.llmPrefillShapes[0]));
}

// Each case spoils one thing in an otherwise valid document, and reading must then give no record
// at all rather than a partial one.
TEST(LlmJson, ReadingRejectsMissingRequiredKeysAndWrongTypes) {
  const json good = llmResultsJson(everyFieldSet());
  ASSERT_TRUE(llmResultsFromJson(good));
  const struct {
    const char* what;
    std::function<void(json&)> change;
  } cases[] = {
      {"no model", [](json& j) { j.erase("llmModel"); }},
      {"no points", [](json& j) { j.erase("llmDecodePoints"); }},
      {"point without bytes", [](json& j) { j["llmDecodePoints"][0].erase("bytes"); }},
      {"shape without method", [](json& j) { j["llmPrefillShapes"][1].erase("method"); }},
      {"text figure", [](json& j) { j["llmPrefillToks"] = "40"; }},
      {"fractional bytes", [](json& j) { j["llmKvCacheBytes"] = 2.5; }},
      {"bytes beyond 64 bits", [](json& j) { j["llmDecodeBufferBytes"] = 18446744073709551615u; }},
      {"null reason", [](json& j) { j["llmNpuMethod"] = nullptr; }},
      {"not an object", [](json& j) { j = json::array(); }},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so changes do not pile up.
    json changed = good;
    c.change(changed);
    EXPECT_FALSE(llmResultsFromJson(changed)) << c.what;
  }
  // Optional keys may be missing; an integer is a valid Double.
  json sparse = llmResultsJson(LlmResults{});
  // An integer where a double is expected is read as that double.
  sparse["llmPrefillToks"] = 40;
  std::optional<LlmResults> back = llmResultsFromJson(sparse);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->llmPrefillToks, 40.0);
}

}  // namespace
}  // namespace ostvale::llm
