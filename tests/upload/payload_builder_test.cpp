/*
 * Tests CorventideUpload::payload, which builds an UploadPayload from machine info, bench results,
 * a disk class, a machine id and injected nonce and clock functions, and encode, which serialises
 * it. Each test starts from recordedRun, changes one thing, builds the payload and checks the
 * scores, the section flags, the detailed records and the unavailableTests rows. Together they pin
 * the rounding rules, how a failed correctness check voids exactly its scores, and how placeholder
 * records from the extended suite are kept out of the measured figures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <type_traits>

#include "extended/expanded_placeholders.h"
#include "tests/upload/recorded_run.h"
#include "upload/corventide_upload.h"
#include "upload/score_keys.h"

namespace ostvale::upload {
namespace {

// Fixed nonce and machine id make every built payload comparable field by field.
constexpr const char* kNonce = "00112233445566778899aabbccddeeff";
constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";

// The disk class 512 comes back as diskGB. The clock returns a value just under the next second,
// so issuedAt shows truncation.
UploadPayload build(const core::BenchResults& results) {
  return CorventideUpload::payload(
      testing::recordedMachine(), results, 512, kMachineId, [] { return std::string(kNonce); },
      [] { return 1714557600.999; });
}

// Every score by key; an absent optional maps to nothing.
std::map<std::string, std::optional<double>> scoresOf(const UploadScores& scores) {
  std::map<std::string, std::optional<double>> out;
  // Plain double fields become engaged optionals and optional fields are copied as they are, so
  // the map tells a base score of 0 from an optional score left out.
  UploadScores::fields(scores, [&](const char* key, const auto& field) { out[key] = field; });
  return out;
}

size_t presentOptionalScores(const UploadScores& scores, const std::string& prefix = "") {
  size_t count = 0;
  UploadScores::fields(scores, [&](const char* key, const auto& field) {
    // Only optional fields are counted, because the plain double ones are always there.
    // rfind(prefix, 0) == 0 is a starts-with test, and the empty default prefix matches every key.
    if constexpr (!std::is_same_v<std::decay_t<decltype(field)>, double>) {
      if (field && std::string(key).rfind(prefix, 0) == 0) ++count;
    }
  });
  return count;
}

std::vector<std::string> unavailableTestsOf(const UploadPayload& p) {
  std::vector<std::string> tests;
  // An absent unavailableTests list and an empty one both give an empty vector here.
  if (p.unavailableTests) {
    for (const UploadUnavailableTest& row : *p.unavailableTests) tests.push_back(row.test);
  }
  return tests;
}

TEST(Payload, RecordedRunFillsTheDocument) {
  core::BenchResults run = testing::recordedRun();
  UploadPayload p = build(run);
  EXPECT_EQ(p.schema, 2);
  EXPECT_EQ(p.appVersion, "2.1");
  EXPECT_EQ(p.testVersion, "6");
  EXPECT_EQ(p.machineId, kMachineId);
  EXPECT_EQ(p.nonce, kNonce);
  EXPECT_EQ(p.issuedAt, 1714557600);  // the fraction is dropped, never rounded up
  // 666.6666 seconds at three decimals gives 666.667.
  EXPECT_EQ(p.runDurationSeconds, 666.667);
  EXPECT_EQ(p.backgroundCpuPercent, 3);
  EXPECT_EQ(p.chip, "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(p.cpuBrand, p.chip);
  EXPECT_EQ(p.gpu, "llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(p.os, "Linux");
  // osVersion is read from MachineInfo::macOS, which holds the distribution text. The os text is
  // not in the machine record at all.
  EXPECT_EQ(p.osVersion, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(p.cores, 8);
  // diskGB is the class passed to payload, not the preflight free space of 143.
  EXPECT_EQ(p.diskGB, 512);
  EXPECT_EQ(p.systemName, "Google Compute Engine");
  EXPECT_EQ(p.ssdModel, "PersistentDisk");
  EXPECT_EQ(p.seedId, "seed-42");
  EXPECT_EQ(p.seed, "5eed5eed5eed5eed");
  EXPECT_EQ(p.outputHashes, run.expanded->outputHashes);
  EXPECT_TRUE(p.sectionStatus.cpu && p.sectionStatus.gpu && p.sectionStatus.ram &&
              p.sectionStatus.disk);
  EXPECT_EQ(p.preflight.freeDiskGB, 143);

  auto scores = scoresOf(p.scores);
  // Three decimals, half away from zero: 412.3456 gives 412.346, and 7.39825 gives 7.398.
  EXPECT_EQ(scores["cpuSingle"], 412.346);
  EXPECT_EQ(scores["cpuScale"], 7.398);
  EXPECT_EQ(scores["fp32"], 152.344);
  EXPECT_EQ(scores["ramRead"], 14.5);  // the extended figure, not the base one
  // The extended sequential write figure 850.25 is used in place of the base 834.41. diskRead has
  // no extended counterpart and keeps the base 1511.8.
  EXPECT_EQ(scores["diskWrite"], 850.25);
  EXPECT_EQ(scores["diskRead"], 1511.8);
  EXPECT_EQ(scores["fpsInstancingAvg"], 60);  // 59.96 at one decimal
  EXPECT_EQ(scores["fpsInstancing1080pAvg"], 60);
  // Scene figures use one decimal: 33.25 gives 33.3, and the 4K low 11.05 gives 11.1. P99 frame
  // times keep three decimals, so 28.1234 gives 28.123.
  EXPECT_EQ(scores["fpsInstancing1440pAvg"], 33.3);
  EXPECT_EQ(scores["fpsInstancing4KLow"], 11.1);
  EXPECT_EQ(scores["fpsInstancingP99Ms"], 28.123);
  // Overdraw was recorded only at 1080p and 1440p, and RT Shadows not at all, so neither has a
  // value. Both appear as unavailable rows instead.
  EXPECT_EQ(scores["fpsOverdraw4KAvg"], std::nullopt);
  EXPECT_EQ(scores["fpsRtShadowsAvg"], std::nullopt);
  EXPECT_EQ(scores["cpuMultiSustained"], 2990.123);
  EXPECT_EQ(scores["fpsInstancingSustainedAvg"], 58.5);
  // 1.2345 gives 1.235 and 14.0625 gives 14.063, again half away from zero at three decimals.
  EXPECT_EQ(scores["memoryLatencyL1Ns"], 1.235);
  EXPECT_EQ(scores["cacheDramGBs"], 14.063);
  EXPECT_EQ(scores["disk4kWriteQ32Iops"], 60000.063);
  EXPECT_EQ(scores["diskSequentialWriteMBs"], 850.25);
  // 8 headline scene scores, 14 per resolution, 4 P99 and the 26 extended ones.
  EXPECT_EQ(presentOptionalScores(p.scores), 52u);

  // One entry per recorded scene, in recorded order.
  ASSERT_EQ(p.fpsScenes->size(), 7u);
  EXPECT_EQ(p.fpsScenes->at(0).avg, 59.96);
  // The scene clock 2199.998 is rounded to 2200.
  EXPECT_EQ(p.fpsScenes->at(0).clockMHz, 2200);
  EXPECT_EQ(p.fpsScenes->at(0).resolution, "1080p");
  EXPECT_EQ(p.sustained->loadSeconds, 60);
  EXPECT_EQ(p.sustained->gpuGemmBurstGflops, 150.123);  // copied as the suite rounded it
  // The recording sets no device read burst and the load ran, so both optionals stay empty.
  EXPECT_FALSE(p.sustained->deviceReadBurstGBs);
  EXPECT_FALSE(p.sustained->loadUnavailableReason);
  // Kernel statistics are rounded the same way: 1500.12345 gives 1500.123, and 5.4321 gives 5.432.
  EXPECT_EQ(p.kernelStats->at("cpuInteger").median, 1500.123);
  EXPECT_EQ(p.kernelStats->at("cpuInteger").seconds, 5.432);
  EXPECT_TRUE(p.kernelStats->at("memoryRead").flagged);
  EXPECT_EQ(p.memoryLatencyLadder->size(), 4u);
  EXPECT_EQ(p.cacheTierBandwidth->at(3).bandwidthGBs, 14.063);
  EXPECT_EQ(p.cacheLatencySweep->points.size(), 3u);
  // Errors keep six decimals: 0.00123456789 gives 0.001235, and 0.0000004 falls to 0.
  EXPECT_EQ(p.inference->int8Mae, 0.001235);
  EXPECT_EQ(p.inference->fp16Mae, 0);
  EXPECT_EQ(p.diskExtended->sequentialWrite.bytes, 17179869184);
  EXPECT_EQ(p.diskExtended->sequentialWrite.curve.size(), 3u);
  EXPECT_EQ(p.gpuTransfer->label, "host to device, 256 MiB");
  EXPECT_EQ(p.correctness->tests.size(), 4u);
  // Index 2 is the memory check, which was recorded with no maxAbsError.
  EXPECT_FALSE(p.correctness->tests[2].maxAbsError);
  EXPECT_EQ(p.correctness->verifiedCount, 3);
  // Each unavailable scene gives an Avg and a Low row. RT Shadows at 1080p also removes the
  // headline fpsRtShadows keys, while Overdraw at 4K removes only its 4K keys. The cpuPack check
  // marked unavailable adds no row.
  EXPECT_EQ(
      unavailableTestsOf(p),
      (std::vector<std::string>{"fpsOverdraw4KAvg", "fpsOverdraw4KLow", "fpsRtShadows1080pAvg",
                                "fpsRtShadows1080pLow", "fpsRtShadowsAvg", "fpsRtShadowsLow"}));
  EXPECT_EQ(p.llm, run.llm);
}

TEST(Payload, EachNonceIsNew) {
  core::BenchResults run = testing::recordedRun();
  core::MachineInfo machine = testing::recordedMachine();
  // This overload takes no nonce or clock function, so two builds from the same input must still
  // differ in nonce.
  UploadPayload first = CorventideUpload::payload(machine, run, 512, kMachineId);
  UploadPayload second = CorventideUpload::payload(machine, run, 512, kMachineId);
  EXPECT_EQ(first.nonce.size(), 32u);
  EXPECT_NE(first.nonce, second.nonce);
}

struct Variant {
  const char* name;
  std::function<void(core::BenchResults&)> change;
  std::function<void(const UploadPayload&)> check;
};

void setCheck(core::BenchResults& r, const char* check, const char* status) {
  // This appends a second row for a check that may already have a verified row. The tests show
  // that one failed row is enough to void. It needs r.expanded to be present, and its "note"
  // becomes the detail of each voided row.
  r.expanded->correctness.tests.push_back({check, status, "m", std::nullopt, "note"});
}

TEST(Payload, RunsWithSectionsMissingOrVoided) {
  const Variant variants[] = {
      {"no render results", [](core::BenchResults& r) { r.fps.reset(); },
       [](const UploadPayload& p) {
         // With no render results only the two sustained fps keys remain. fpsScenes becomes an
         // empty list, and unavailableTests is left out because the unavailable scenes went with
         // r.fps.
         EXPECT_EQ(presentOptionalScores(p.scores, "fps"), 2u);  // the two sustained ones
         EXPECT_TRUE(p.fpsScenes && p.fpsScenes->empty());
         EXPECT_FALSE(p.unavailableTests);
       }},
      {"no extended results", [](core::BenchResults& r) { r.expanded.reset(); },
       [](const UploadPayload& p) {
         auto s = scoresOf(p.scores);
         // Without extended results the base figures are used: 14.27312 gives 14.273, and 834.41
         // becomes diskWrite.
         EXPECT_EQ(s["ramRead"], 14.273);
         EXPECT_EQ(s["ramWrite"], 9.042);  // 9.0415 at three decimals
         EXPECT_EQ(s["diskWrite"], 834.41);
         EXPECT_TRUE(p.sectionStatus.ram && p.sectionStatus.disk);
         EXPECT_EQ(presentOptionalScores(p.scores), 26u);  // scene scores only
         EXPECT_FALSE(p.sustained || p.kernelStats || p.cacheLatencySweep || p.cpuPack ||
                      p.inference || p.gpuTransfer || p.diskExtended || p.correctness);
         // The ladder and the cache tiers stay present as empty lists, while the other extended
         // records are left out.
         EXPECT_TRUE(p.memoryLatencyLadder && p.memoryLatencyLadder->empty());
         EXPECT_TRUE(p.cacheTierBandwidth && p.cacheTierBandwidth->empty());
         EXPECT_EQ(p.fpsScenes->size(), 7u);
         EXPECT_TRUE(p.outputHashes.empty());
       }},
      {"no extended results and no disk",
       [](core::BenchResults& r) {
         r.expanded.reset();
         r.disk.reset();
       },
       [](const UploadPayload& p) {
         // With neither disk source, both disk scores are 0 and the disk flag is false.
         EXPECT_EQ(p.scores.diskWrite, 0);
         EXPECT_EQ(p.scores.diskRead, 0);
         EXPECT_FALSE(p.sectionStatus.disk);
       }},
      {"no GPU result", [](core::BenchResults& r) { r.gpu.reset(); },
       [](const UploadPayload& p) {
         EXPECT_EQ(p.scores.fp32 + p.scores.fp16 + p.scores.matmul + p.scores.gpuCopy, 0);
         EXPECT_FALSE(p.sectionStatus.gpu);
       }},
      {"memory check failed", [](core::BenchResults& r) { setCheck(r, "memory", "failed"); },
       [](const UploadPayload& p) {
         // A failed memory check zeros all three ram scores but leaves the ram flag true. A failed
         // FP16 check, below, clears the gpu flag.
         EXPECT_EQ(p.scores.ramRead + p.scores.ramWrite + p.scores.ramCopy, 0);
         EXPECT_TRUE(p.sectionStatus.ram);
       }},
      {"FP16 check failed", [](core::BenchResults& r) { setCheck(r, "gpuFp16", "failed"); },
       [](const UploadPayload& p) {
         EXPECT_EQ(p.scores.fp16, 0);
         EXPECT_EQ(p.scores.fp32, 152.344);
         EXPECT_FALSE(p.sectionStatus.gpu);
       }},
      {"CPU pack check failed", [](core::BenchResults& r) { setCheck(r, "cpuPack", "failed"); },
       [](const UploadPayload& p) {
         // The optional cpuPack scores are left out, but the cpuPack record still carries its
         // rounded figures.
         EXPECT_FALSE(p.scores.cpuIntegerMops || p.scores.cpuShaMBs);
         ASSERT_TRUE(p.cpuPack);
         EXPECT_EQ(p.cpuPack->integerMops, 1500.123);
       }},
      {"check unavailable voids nothing",
       [](core::BenchResults& r) { setCheck(r, "gpuFp16", "unavailable"); },
       [](const UploadPayload& p) {
         // Only a status of "failed" voids. An "unavailable" row leaves fp16 at 98.07.
         EXPECT_EQ(p.scores.fp16, 98.07);
         EXPECT_TRUE(p.sectionStatus.gpu);
       }},
      {"first result of a scene wins, other sizes give no key",
       [](core::BenchResults& r) {
         r.fps->scenes.push_back(testing::recordedScene("Instancing", 1920, 1080, 1, 1, 1));
         r.fps->scenes.push_back(testing::recordedScene("Lighting", 1280, 720, 5, 5, 5));
       },
       [](const UploadPayload& p) {
         // The added 1080p Instancing scene comes after the recorded one, so the headline keeps 60
         // from the first. The 1280x720 Lighting scene maps to no key: 26 scene keys plus the 2
         // sustained ones give 28, and all 9 scenes stay in the list.
         EXPECT_EQ(p.scores.fpsInstancingAvg, 60);
         EXPECT_EQ(presentOptionalScores(p.scores, "fps"), 28u);
         EXPECT_EQ(p.fpsScenes->size(), 9u);
         EXPECT_EQ(p.fpsScenes->back().resolution, "1280x720");
       }},
      {"ladder without an l3 point",
       [](core::BenchResults& r) {
         // Index 2 of the recorded ladder is the l3 point, so the L3 score has nothing to come
         // from and reads as 0.
         r.expanded->memory.latency.erase(r.expanded->memory.latency.begin() + 2);
       },
       [](const UploadPayload& p) { EXPECT_EQ(p.scores.memoryLatencyL3Ns, 0); }},
      {"no base disk result with extended results", [](core::BenchResults& r) { r.disk.reset(); },
       [](const UploadPayload& p) {
         // With the base disk result gone, diskWrite still comes from the extended figure,
         // diskRead drops to 0, and the disk flag stays true.
         EXPECT_EQ(p.scores.diskWrite, 850.25);
         EXPECT_EQ(p.scores.diskRead, 0);
         EXPECT_TRUE(p.sectionStatus.disk);
       }},
      {"no seed", [](core::BenchResults& r) { r.seed.reset(); },
       [](const UploadPayload& p) {
         EXPECT_EQ(p.seedId, "");
         EXPECT_EQ(p.seed, "");
       }},
      {"halves round away from zero",
       [](core::BenchResults& r) {
         r.fps->scenes[0].avg = 2.25;
         r.fps->scenes[0].low1 = -2.25;
         r.cpu.singleRate = 0.0625;
         r.cpu.multiRate = -0.0625;
       },
       [](const UploadPayload& p) {
         // 2.25 and 0.0625 are exact in binary, so these are true ties: 2.25 gives 2.3 and -2.25
         // gives -2.3, so ties go away from zero. The negative multi rate clears the cpu flag.
         EXPECT_EQ(p.scores.fpsInstancingAvg, 2.3);
         EXPECT_EQ(p.scores.fpsInstancingLow, -2.3);
         EXPECT_EQ(p.scores.cpuSingle, 0.063);
         EXPECT_EQ(p.scores.cpuMulti, -0.063);
         EXPECT_FALSE(p.sectionStatus.cpu);
       }},
      {"a rate that is not a number is carried and fails the flag",
       [](core::BenchResults& r) { r.cpu.speedup = std::nan(""); },
       [](const UploadPayload& p) {
         // The NaN is carried into cpuScale rather than replaced, it clears the cpu flag, and
         // encode then refuses the whole document.
         EXPECT_TRUE(std::isnan(p.scores.cpuScale));
         EXPECT_FALSE(p.sectionStatus.cpu);
         EXPECT_FALSE(CorventideUpload::encode(p));
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Each variant starts from a fresh recording, so changes never add up.
    core::BenchResults run = testing::recordedRun();
    v.change(run);
    v.check(build(run));
  }
}

// A ladder that could not allocate, sequential passes refused for room and
// the placeholders of tests that returned nothing leave stand-in figures in
// their records; the document sends them as figures that were not measured.
TEST(Payload, StandInFiguresAreNotSentAsMeasurements) {
  const Variant variants[] = {
      {"memory ladder could not allocate",
       [](core::BenchResults& r) {
         // The memory record is swapped for placeholderMemoryExtended and its hash is registered,
         // yet the ram scores go to 0 without falling back to the base figures. That hash is
         // dropped and the disk section is untouched.
         r.expanded->memory = extended::placeholderMemoryExtended();
         r.expanded->outputHashes["memoryLadder"] = r.expanded->memory.outputHash;
       },
       [](const UploadPayload& p) {
         EXPECT_FALSE(p.sectionStatus.ram);
         EXPECT_EQ(p.scores.ramRead, 0);
         EXPECT_EQ(p.scores.ramWrite, 0);
         EXPECT_EQ(p.scores.ramCopy, 0);
         EXPECT_EQ(p.outputHashes.count("memoryLadder"), 0u);
         EXPECT_TRUE(p.memoryLatencyLadder->empty() && p.cacheTierBandwidth->empty());
         EXPECT_TRUE(p.sectionStatus.disk);
         EXPECT_EQ(p.scores.diskWrite, 850.25);
       }},
      {"sequential passes skipped for room",
       [](core::BenchResults& r) {
         extended::DiskExtendedResults& disk = r.expanded->diskExtended;
         const extended::DiskExtendedResults stand = extended::placeholderDiskExtended();
         disk.sequentialWriteMBs = stand.sequentialWriteMBs;
         disk.sequentialStat = stand.sequentialStat;
         disk.curve = stand.curve;
         // Only the sequential part is replaced, and it is marked skipped. The random 4K figures
         // stay as recorded.
         disk.sequentialSkipped = true;
         r.expanded->outputHashes["diskSequential"] = disk.sequentialHash;
       },
       [](const UploadPayload& p) {
         EXPECT_FALSE(p.sectionStatus.disk);
         EXPECT_EQ(p.scores.diskWrite, 0);
         EXPECT_FALSE(p.scores.diskSequentialWriteMBs);
         EXPECT_TRUE(p.diskExtended->sequentialWrite.curve.empty());
         EXPECT_EQ(p.outputHashes.count("diskSequential"), 0u);
         // The random figures were measured and still go up.
         EXPECT_EQ(p.scores.disk4kReadQ1Iops, 12000.5);
         EXPECT_EQ(p.diskExtended->random4k.readQ1Iops, 12000.5);
         EXPECT_EQ(p.outputHashes.count("diskRandom"), 1u);
         EXPECT_EQ(p.scores.diskRead, 1511.8);
         EXPECT_TRUE(p.sectionStatus.ram);
       }},
      {"disk test returned nothing",
       [](core::BenchResults& r) {
         // The whole disk record is replaced and both disk hashes are removed. The record is still
         // sent to keep the document's shape, but no disk optional score is reported.
         r.expanded->diskExtended = extended::placeholderDiskExtended();
         r.expanded->outputHashes.erase("diskRandom");
         r.expanded->outputHashes.erase("diskSequential");
       },
       [](const UploadPayload& p) {
         EXPECT_FALSE(p.sectionStatus.disk);
         EXPECT_EQ(p.scores.diskWrite, 0);
         EXPECT_EQ(presentOptionalScores(p.scores, "disk"), 0u);
         // The placeholder record itself keeps the document's shape.
         ASSERT_TRUE(p.diskExtended);
         EXPECT_EQ(p.diskExtended->random4k.readQ1Iops, 1);
         ASSERT_EQ(p.diskExtended->sequentialWrite.curve.size(), 1u);
         EXPECT_EQ(p.diskExtended->sequentialWrite.curve[0].MBs, 1);
         // The base test's read figure was measured and still goes up.
         EXPECT_EQ(p.scores.diskRead, 1511.8);
         EXPECT_TRUE(p.sectionStatus.ram);
         EXPECT_EQ(p.scores.gpuHostTransferGBs, 9.875);
       }},
      {"inference returned nothing",
       [](core::BenchResults& r) {
         // The record stays in the document with toleranceOk false, while both inference scores
         // are left out.
         r.expanded->inference = extended::placeholderInference();
         r.expanded->outputHashes.erase("inferenceInt8");
         r.expanded->outputHashes.erase("inferenceFp16");
       },
       [](const UploadPayload& p) {
         EXPECT_FALSE(p.scores.inferenceInt8Gops || p.scores.inferenceFp16Gops);
         ASSERT_TRUE(p.inference);
         EXPECT_EQ(p.inference->int8Gops, 1);
         EXPECT_FALSE(p.inference->toleranceOk);
         EXPECT_TRUE(p.sectionStatus.gpu && p.sectionStatus.disk);
         EXPECT_EQ(p.scores.disk4kReadQ1Iops, 12000.5);
       }},
      {"GPU transfer returned nothing",
       [](core::BenchResults& r) {
         // The transfer record keeps its label "unavailable" and bandwidth 1, but neither GPU
         // transfer score is sent. Inference is unaffected.
         r.expanded->gpuTransfer = extended::placeholderGPUTransfer();
         r.expanded->outputHashes.erase("gpuCopy");
       },
       [](const UploadPayload& p) {
         EXPECT_FALSE(p.scores.gpuHostTransferGBs || p.scores.gpuTextureFillGPixs);
         ASSERT_TRUE(p.gpuTransfer);
         EXPECT_EQ(p.gpuTransfer->bandwidthGBs, 1);
         EXPECT_EQ(p.gpuTransfer->label, "unavailable");
         EXPECT_TRUE(p.sectionStatus.gpu);
         EXPECT_EQ(p.scores.inferenceInt8Gops, 120.5);
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    core::BenchResults run = testing::recordedRun();
    v.change(run);
    UploadPayload p = build(run);
    v.check(p);
    // Every hash that survives into the document is non-empty.
    for (const auto& [name, hash] : p.outputHashes) EXPECT_FALSE(hash.empty()) << name;
  }
}

// The document never carries a number that is not finite: such a headline
// LLM figure is left out of the llm member, and its row says why.
TEST(Payload, NonFiniteLlmHeadlineIsLeftOutAndGetsItsRow) {
  core::BenchResults run = testing::recordedRun();
  // Clearing the unavailable scenes leaves only the LLM rows in unavailableTests.
  run.fps->unavailableScenes.clear();
  run.llm->llmPrefillToks = std::nan("");
  // The 8B decode figure stands or falls with the bandwidth it comes from.
  run.llm->llmDecodeBandwidthGBs = INFINITY;
  run.llm->llmDecodeUnavailableReason = "the read pass overflowed";
  // Unlike a NaN cpu score, non-finite LLM figures do not make encode fail: they are left out of
  // the llm member and given rows.
  UploadResult<std::string> bytes = CorventideUpload::encode(build(run));
  ASSERT_TRUE(bytes) << bytes.error().errorDescription();
  const nlohmann::json document = nlohmann::json::parse(*bytes);
  EXPECT_FALSE(document["llm"].contains("llmPrefillToks"));
  EXPECT_FALSE(document["llm"].contains("llmDecodeToks8B"));
  EXPECT_EQ(document["unavailableTests"], nlohmann::json::parse(R"([
      {"test":"llmPrefillToks","reason":"hardware","detail":"the measurement gave no finite number"},
      {"test":"llmDecodeToks8B","reason":"hardware","detail":"the read pass overflowed"}])"));
}

TEST(Payload, EachFailedCheckVoidsExactlyItsScores) {
  // Base scores are plain doubles. When voided they are written as 0, while the other keys become
  // absent.
  const std::set<std::string> kBaseScores = {"cpuSingle", "cpuMulti", "cpuScale",  "fp32",
                                             "fp16",      "matmul",   "gpuCopy",   "ramRead",
                                             "ramWrite",  "ramCopy",  "diskWrite", "diskRead"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"gpuFp32", {"fp32"}},
      {"gpuFp16", {"fp16"}},
      {"gpuMatmul", {"matmul"}},
      {"gpuCopy", {"gpuCopy"}},
      {"memory", {"ramRead", "ramWrite", "ramCopy"}},
      {"cpuPack", {"cpuIntegerMops", "cpuCompressionMBs", "cpuAesGBs", "cpuShaMBs"}},
      {"inference", {"inferenceInt8Gops", "inferenceFp16Gops"}},
  };
  // correctnessScoreKeys must list the same checks, in the same order, with the same score keys as
  // this table.
  ASSERT_EQ(correctnessScoreKeys().size(), expected.size());
  core::BenchResults passed = testing::recordedRun();
  // Clearing the scenes makes the unavailable rows exactly the voided keys.
  passed.fps->unavailableScenes.clear();
  auto before = scoresOf(build(passed).scores);
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [check, keys] = expected[i];
    SCOPED_TRACE(check);
    EXPECT_EQ(correctnessScoreKeys()[i].check, check);
    EXPECT_EQ(std::vector<std::string>(correctnessScoreKeys()[i].scores.begin(),
                                       correctnessScoreKeys()[i].scores.end()),
              keys);
    // Each check is failed on its own copy, so only its keys may differ from before.
    core::BenchResults run = passed;
    setCheck(run, check.c_str(), "failed");
    UploadPayload p = build(run);
    auto after = scoresOf(p.scores);
    for (const auto& [key, value] : before) {
      bool voided = std::find(keys.begin(), keys.end(), key) != keys.end();
      // A voided base score is written as 0, a voided optional one left out.
      std::optional<double> voidedValue;
      if (kBaseScores.count(key) != 0) voidedValue = 0;
      EXPECT_EQ(after[key], voided ? voidedValue : value) << key;
    }
    // The rows list the voided keys in table order, each with the detail built from the failed
    // row's note.
    EXPECT_EQ(unavailableTestsOf(p), keys);
    EXPECT_EQ(p.unavailableTests->front().detail, "seeded correctness check failed: note");
  }
}

}  // namespace
}  // namespace ostvale::upload
