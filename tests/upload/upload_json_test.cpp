/*
 * Tests the JSON bytes produced by `CorventideUpload::encode`: the required members, keys sorted
 * at every depth, compact text, numbers that read back exactly and "/" left unescaped. It also
 * checks that `uploadPayloadFromJson` reads the same form back, that encoding fails with a path
 * for non-finite numbers and invalid UTF-8, and that non-finite LLM figures are dropped with a
 * reason.
 */
#include "upload/upload_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "tests/upload/recorded_run.h"
#include "upload/corventide_upload.h"

namespace ostvale::upload {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Fixes the nonce and the clock so the encoded text of the recorded run is the same on every call.
UploadPayload recordedPayload() {
  return CorventideUpload::payload(
      testing::recordedMachine(), testing::recordedRun(), 512, "0123456789abcdef0123456789abcdef",
      [] { return std::string("00112233445566778899aabbccddeeff"); }, [] { return 1714557600.75; });
}

std::string encoded(const UploadPayload& payload) {
  UploadResult<std::string> bytes = CorventideUpload::encode(payload);
  // On failure the test records the error text and gets an empty string, so later expectations
  // fail instead of crashing.
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().errorDescription());
  return bytes ? *bytes : std::string();
}

// Member names of every object, in the order they were written.
void collectOrders(const ordered_json& value, std::vector<std::vector<std::string>>& orders) {
  if (value.is_object()) {
    std::vector<std::string> names;
    for (auto it = value.begin(); it != value.end(); ++it) names.push_back(it.key());
    orders.push_back(names);
  }
  // Recursing into arrays as well as objects also collects objects nested in arrays, such as scene
  // rows and ladder tiers.
  if (value.is_structured()) {
    for (const ordered_json& child : value) collectOrders(child, orders);
  }
}

TEST(UploadJson, DocumentWithoutOptionalsHasExactlyItsRequiredMembers) {
  UploadPayload bare;
  // A default payload still writes all 28 required members, none of them null: 12 scores and 7
  // preflight flags.
  std::string text = encoded(bare);
  json parsed = json::parse(text);
  std::set<std::string> names;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    names.insert(it.key());
    EXPECT_FALSE(it->is_null()) << it.key();
  }
  EXPECT_EQ(names, (std::set<std::string>{"appVersion",
                                          "backgroundCpuPercent",
                                          "chip",
                                          "cores",
                                          "cpuBrand",
                                          "diskGB",
                                          "effCores",
                                          "gpu",
                                          "gpuCores",
                                          "issuedAt",
                                          "machineId",
                                          "nonce",
                                          "os",
                                          "osVersion",
                                          "outputHashes",
                                          "perfCores",
                                          "preflight",
                                          "ramGB",
                                          "runDurationSeconds",
                                          "schema",
                                          "scores",
                                          "sectionStatus",
                                          "seed",
                                          "seedId",
                                          "ssdModel",
                                          "systemModel",
                                          "systemName",
                                          "testVersion"}));
  EXPECT_EQ(parsed["outputHashes"], json::object());
  EXPECT_EQ(parsed["scores"].size(), 12u);
  EXPECT_EQ(parsed["preflight"].size(), 7u);
  EXPECT_NE(text.find(R"("schema":2,)"), std::string::npos);
  // A double that is zero is written as "0.0", keeping it apart from an integer such as the
  // schema's 2.
  EXPECT_NE(text.find(R"("runDurationSeconds":0.0,)"), std::string::npos);
}

TEST(UploadJson, MembersAreSortedAtEveryDepthAndTheTextIsCompact) {
  std::string text = encoded(recordedPayload());
  ordered_json parsed = ordered_json::parse(text);
  // Re-dumping the order-keeping parse reproduces the text only if it has no whitespace and uses
  // the library's number form.
  EXPECT_EQ(parsed.dump(), text);  // nothing between tokens
  std::vector<std::vector<std::string>> orders;
  collectOrders(parsed, orders);
  EXPECT_GT(orders.size(), 40u);
  for (const std::vector<std::string>& names : orders) {
    // `std::is_sorted` on std::string compares bytes, so digits (0x31, 0x34) sort before capitals
    // (0x41). That puts "fpsInstancing1080pAvg" before "fpsInstancing4KAvg" before
    // "fpsInstancingAvg".
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << ::testing::PrintToString(names);
  }
  // Arrays keep their order; digits sort before capitals in the keys.
  EXPECT_LT(text.find("\"fpsInstancing1080pAvg\""), text.find("\"fpsInstancing4KAvg\""));
  EXPECT_LT(text.find("\"fpsInstancing4KAvg\""), text.find("\"fpsInstancingAvg\""));
  EXPECT_EQ(parsed["memoryLatencyLadder"][0]["tier"], "l1");
  EXPECT_EQ(parsed["memoryLatencyLadder"][3]["tier"], "dram");
}

TEST(UploadJson, SceneRowAndPreflightTexts) {
  UploadPayload payload = recordedPayload();
  json parsed = json::parse(encoded(payload));
  // Whole doubles keep their ".0" (2200.0), while integer fields such as width and freeDiskGB have
  // none.
  EXPECT_EQ(parsed["fpsScenes"][0].dump(),
            R"({"api":"Vulkan","avg":59.96,"clockMHz":2200.0,"height":1080,"low1":41.04,)"
            R"("name":"Instancing","p99FrameTimeMs":28.123,"resolution":"1080p",)"
            R"("thermalState":"nominal","width":1920})");
  EXPECT_EQ(
      parsed["preflight"].dump(),
      R"({"diskSpaceOk":true,"firmwareVirtualization":false,"freeDiskGB":143,)"
      R"("lowPowerMode":false,"powerSource":"ac","thermalState":"nominal","vmDetected":true})");
  // Absent optionals inside sections are left out, empty arrays are kept.
  payload.fpsScenes->at(0).api.reset();
  // A default-built sustained section still writes its 5 members. An emptied points array stays as
  // [] and is not dropped.
  payload.sustained = UploadSustained{};
  payload.cacheLatencySweep->points.clear();
  payload.correctness->tests[2].maxAbsError.reset();
  parsed = json::parse(encoded(payload));
  EXPECT_FALSE(parsed["fpsScenes"][0].contains("api"));
  EXPECT_EQ(parsed["sustained"].size(), 5u);
  EXPECT_EQ(parsed["cacheLatencySweep"]["points"], json::array());
  EXPECT_FALSE(parsed["correctness"]["tests"][2].contains("maxAbsError"));
  // With `maxAbsError` gone, the test row keeps its other 4 members.
  EXPECT_EQ(parsed["correctness"]["tests"][2].size(), 4u);
}

TEST(UploadJson, SlashesAreWrittenAsTheyAre) {
  UploadPayload payload = recordedPayload();
  payload.chip = "AMD Ryzen 9 / Radeon";
  payload.correctness->method = "read back / compared \"exactly\"\n";
  std::string text = encoded(payload);
  EXPECT_NE(text.find(R"("chip":"AMD Ryzen 9 / Radeon")"), std::string::npos);
  EXPECT_NE(text.find(R"(read back / compared \"exactly\"\n)"), std::string::npos);
  // Quotes and the newline are escaped, but no "/" is ever written as "\/".
  EXPECT_EQ(text.find("\\/"), std::string::npos);
}

TEST(UploadJson, NumbersReadBackExactly) {
  UploadPayload payload;
  payload.runDurationSeconds = 0.1 + 0.2;
  payload.scores.cpuSingle = 1e300;
  payload.scores.cpuMulti = 5e-324;
  payload.scores.fpsInstancingAvg = 0;
  payload.issuedAt = -1;
  json parsed = json::parse(encoded(payload));
  // 0.1 + 0.2 is 0.30000000000000004, so it survives only if enough digits are written. The same
  // holds for 1e300 and the smallest subnormal, 5e-324.
  EXPECT_EQ(parsed["runDurationSeconds"].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(parsed["scores"]["cpuSingle"].get<double>(), 1e300);
  EXPECT_EQ(parsed["scores"]["cpuMulti"].get<double>(), 5e-324);
  EXPECT_EQ(parsed["scores"]["fpsInstancingAvg"].get<double>(), 0);
  // issuedAt is written as an integer, and -1 keeps its sign.
  EXPECT_TRUE(parsed["issuedAt"].is_number_integer());
}

TEST(UploadJson, ReadsItsOwnFormBack) {
  UploadPayload payload = recordedPayload();
  std::string text = encoded(payload);
  std::optional<UploadPayload> back = uploadPayloadFromJson(json::parse(text));
  ASSERT_TRUE(back);
  // Re-encoding the decoded payload reproduces the text byte for byte. The recorded run has no
  // `fpsOverdraw4KAvg`.
  EXPECT_EQ(encoded(*back), text);
  EXPECT_FALSE(back->scores.fpsOverdraw4KAvg);

  json missing = json::parse(text);
  missing["scores"].erase("cpuSingle");
  // A missing required score or a fractional `cores` rejects the whole document.
  EXPECT_FALSE(uploadPayloadFromJson(missing));
  json wrongType = json::parse(text);
  wrongType["cores"] = 8.5;
  EXPECT_FALSE(uploadPayloadFromJson(wrongType));
  json nullOptional = json::parse(text);
  // A null optional section reads back as absent rather than failing.
  nullOptional["sustained"] = nullptr;
  ASSERT_TRUE(uploadPayloadFromJson(nullOptional));
  EXPECT_FALSE(uploadPayloadFromJson(nullOptional)->sustained);
}

TEST(UploadJson, NonFiniteNumbersAndBrokenTextFailTheEncoding) {
  struct Case {
    const char* name;
    std::function<void(UploadPayload&)> change;
    const char* where;
  };
  const double nan = std::nan("");
  // Each case breaks one value. The error names its path: dotted members, "[i]" for array indices
  // and the map key as a member. The last three cases are cut-off or invalid UTF-8 sequences, and
  // the map-key case is checked only for "not UTF-8".
  const Case cases[] = {
      {"required score", [&](UploadPayload& p) { p.scores.fp32 = nan; }, "scores.fp32"},
      {"optional score", [](UploadPayload& p) { p.scores.cpuAesGBs = INFINITY; },
       "scores.cpuAesGBs"},
      {"section", [](UploadPayload& p) { p.sustained->gpuGemmDropPercent = -INFINITY; },
       "sustained.gpuGemmDropPercent"},
      {"array element", [&](UploadPayload& p) { p.fpsScenes->at(1).low1 = nan; },
       "fpsScenes[1].low1"},
      {"map value", [&](UploadPayload& p) { p.kernelStats->at("cpuInteger").median = nan; },
       "kernelStats.cpuInteger.median"},
      {"optional in a row", [&](UploadPayload& p) { p.correctness->tests[0].maxAbsError = nan; },
       "correctness.tests[0].maxAbsError"},
      {"text", [](UploadPayload& p) { p.chip = "Xeon\xff"; }, "chip is not UTF-8"},
      {"map key", [](UploadPayload& p) { p.outputHashes["bad\xc3"] = "x"; }, "not UTF-8"},
      {"LLM text", [](UploadPayload& p) { p.llm->llmNpuMethod = "\xe2\x82"; },
       "llm.llmNpuMethod is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadPayload payload = recordedPayload();
    c.change(payload);
    UploadResult<std::string> bytes = CorventideUpload::encode(payload);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, UploadError::Kind::encoding);
    EXPECT_NE(bytes.error().errorDescription().find(c.where), std::string::npos)
        << bytes.error().errorDescription();
  }
}

// The LLM record's JSON form never carries a number that is not finite: the
// figure is left out with its reason and the rest of the document is sent.
TEST(UploadJson, NonFiniteLlmFiguresAreLeftOutWithTheirReason) {
  UploadPayload payload = recordedPayload();
  payload.llm->llmPrefillToks = std::nan("");
  payload.llm->llmDecodePoints[0].bandwidthGBs = INFINITY;
  std::string text = encoded(payload);
  ASSERT_FALSE(text.empty());
  json llm = json::parse(text)["llm"];
  // A non-finite prefill figure drops both `llmPrefillToks` and `llmPrefillGflops` and sets their
  // reason instead.
  EXPECT_FALSE(llm.contains("llmPrefillToks"));
  EXPECT_FALSE(llm.contains("llmPrefillGflops"));
  EXPECT_EQ(llm["llmPrefillUnavailableReason"], "the measurement gave no finite number");
  // A decode point whose bandwidth is not finite keeps its bytes, loses the bandwidth and gets the
  // reason as its method. The separate decode bandwidth figure stays 14.
  EXPECT_EQ(
      llm["llmDecodePoints"][0],
      json::parse(R"({"bytes":1000000000,"method":"the measurement gave no finite number"})"));
  EXPECT_EQ(llm["llmDecodeBandwidthGBs"], 14);
  EXPECT_EQ(text.find("null"), std::string::npos);
}

}  // namespace
}  // namespace ostvale::upload
