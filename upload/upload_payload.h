/*
 * Declares the upload document as one record, with the schema and app-version constants it
 * defaults to. Its fields list gives every member's JSON name, and json_fields uses that one list
 * both to write the document and to read it back. A member left out of the list is neither sent
 * nor read. Optional members that are absent are left out of the JSON, and the required ones are
 * always written. The llm member goes through the llm records' own JSON form.
 */
#pragma once

// The upload document: one run's context, the machine, the headline scores
// and the optional detail sections, sent to the results service as one JSON
// object. Built by CorventideUpload::payload, written by
// CorventideUpload::encode (corventide_upload.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "llm/llm_records.h"
#include "upload/upload_scores.h"
#include "upload/upload_sections.h"
#include "upload/upload_status.h"

namespace ostvale::upload {

// Every new document carries this value unless it is changed explicitly.
inline constexpr int64_t kUploadSchema = 2;
// Also the default appVersion of the seed request body, so both requests report the same version.
inline constexpr const char* corventideAppVersion = "2.1";

struct UploadPayload {
  int64_t schema = kUploadSchema;
  std::string appVersion = corventideAppVersion;
  std::string testVersion;
  std::string machineId;  // 32 lowercase hexadecimal characters
  std::string nonce;      // 32 lowercase hexadecimal characters, new per document
  int64_t issuedAt = 0;   // whole seconds since 1970-01-01 00:00 UTC
  double runDurationSeconds = 0;
  int64_t backgroundCpuPercent = 0;
  UploadSectionStatus sectionStatus;
  UploadPreflight preflight;
  std::string chip;
  std::string cpuBrand;
  std::string gpu;
  std::string gpuCores;
  std::string os;
  std::string osVersion;
  int64_t cores = 0;
  int64_t perfCores = 0;
  int64_t effCores = 0;
  int64_t ramGB = 0;
  int64_t diskGB = 0;
  std::string systemModel;
  std::string systemName;
  std::string ssdModel;
  std::string seedId;
  std::string seed;
  // A std::map, so the hashes come out sorted by name.
  std::map<std::string, std::string> outputHashes;
  std::optional<UploadSustained> sustained;
  // Absent optionals are left out of the document entirely, never written as null.
  std::optional<std::map<std::string, UploadKernelStat>> kernelStats;
  std::optional<std::vector<UploadLatencyPoint>> memoryLatencyLadder;
  std::optional<std::vector<UploadCacheTier>> cacheTierBandwidth;
  std::optional<UploadCacheLatencySweep> cacheLatencySweep;
  std::optional<UploadCPUPack> cpuPack;
  std::optional<UploadInference> inference;
  std::optional<std::vector<UploadFPSDetail>> fpsScenes;
  std::optional<UploadGPUTransfer> gpuTransfer;
  std::optional<UploadDiskExtended> diskExtended;
  UploadScores scores;
  // Filled from unavailableTests, whose rows each carry the reason "hardware".
  std::optional<std::vector<UploadUnavailableTest>> unavailableTests;
  std::optional<llm::LlmResults> llm;
  std::optional<UploadCorrectness> correctness;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("schema", r.schema);
    visit("appVersion", r.appVersion);
    visit("testVersion", r.testVersion);
    visit("machineId", r.machineId);
    visit("nonce", r.nonce);
    visit("issuedAt", r.issuedAt);
    visit("runDurationSeconds", r.runDurationSeconds);
    visit("backgroundCpuPercent", r.backgroundCpuPercent);
    visit("sectionStatus", r.sectionStatus);
    visit("preflight", r.preflight);
    visit("chip", r.chip);
    visit("cpuBrand", r.cpuBrand);
    visit("gpu", r.gpu);
    visit("gpuCores", r.gpuCores);
    visit("os", r.os);
    visit("osVersion", r.osVersion);
    visit("cores", r.cores);
    visit("perfCores", r.perfCores);
    visit("effCores", r.effCores);
    visit("ramGB", r.ramGB);
    visit("diskGB", r.diskGB);
    visit("systemModel", r.systemModel);
    visit("systemName", r.systemName);
    visit("ssdModel", r.ssdModel);
    visit("seedId", r.seedId);
    visit("seed", r.seed);
    visit("outputHashes", r.outputHashes);
    visit("sustained", r.sustained);
    visit("kernelStats", r.kernelStats);
    visit("memoryLatencyLadder", r.memoryLatencyLadder);
    visit("cacheTierBandwidth", r.cacheTierBandwidth);
    visit("cacheLatencySweep", r.cacheLatencySweep);
    visit("cpuPack", r.cpuPack);
    visit("inference", r.inference);
    visit("fpsScenes", r.fpsScenes);
    visit("gpuTransfer", r.gpuTransfer);
    visit("diskExtended", r.diskExtended);
    visit("scores", r.scores);
    visit("unavailableTests", r.unavailableTests);
    visit("llm", r.llm);
    visit("correctness", r.correctness);
  }
};

}  // namespace ostvale::upload
