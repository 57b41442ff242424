#pragma once

// The records of the upload document that say how far its figures can be
// trusted: usable sections, preflight findings, the seeded correctness checks
// and the figures without a valid value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostvale::upload {

struct UploadSectionStatus {
  bool cpu = false;
  bool gpu = false;
  bool ram = false;
  bool disk = false;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("cpu", r.cpu);
    visit("gpu", r.gpu);
    visit("ram", r.ram);
    visit("disk", r.disk);
  }
};

struct UploadPreflight {
  bool vmDetected = false;
  bool firmwareVirtualization = false;
  int64_t freeDiskGB = 0;
  bool diskSpaceOk = false;
  std::string powerSource;
  std::string thermalState;
  bool lowPowerMode = false;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("vmDetected", r.vmDetected);
    visit("firmwareVirtualization", r.firmwareVirtualization);
    visit("freeDiskGB", r.freeDiskGB);
    visit("diskSpaceOk", r.diskSpaceOk);
    visit("powerSource", r.powerSource);
    visit("thermalState", r.thermalState);
    visit("lowPowerMode", r.lowPowerMode);
  }
};

struct UploadCorrectnessTest {
  std::string name;
  std::string status;  // "verified", "failed" or "unavailable"
  std::string method;
  std::optional<double> maxAbsError;
  std::string note;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("name", r.name);
    visit("status", r.status);
    visit("method", r.method);
    visit("maxAbsError", r.maxAbsError);
    visit("note", r.note);
  }
};

struct UploadCorrectness {
  std::string seed;
  std::string method;
  std::vector<UploadCorrectnessTest> tests;
  int64_t verifiedCount = 0;
  int64_t failedCount = 0;
  int64_t unavailableCount = 0;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("seed", r.seed);
    visit("method", r.method);
    visit("tests", r.tests);
    visit("verifiedCount", r.verifiedCount);
    visit("failedCount", r.failedCount);
    visit("unavailableCount", r.unavailableCount);
  }
};

// A score key or LLM figure name without a valid value, and why.
struct UploadUnavailableTest {
  std::string test;
  std::string reason;
  std::string detail;

  friend bool operator==(const UploadUnavailableTest&, const UploadUnavailableTest&) = default;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("test", r.test);
    visit("reason", r.reason);
    visit("detail", r.detail);
  }
};

}  // namespace ostvale::upload
