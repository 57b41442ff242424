#pragma once

// The results-service client: the seed request made before a run, and the
// signing shared with the upload (CorventideUpload::send, in
// corventide_upload.h). Both are HTTPS POSTs of a JSON body whose exact bytes
// are signed with HMAC-SHA256 under the build's upload key. A build without a
// key never contacts the service.

#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "core/records.h"
#include "upload/machine_identity.h"
#include "upload/upload_error.h"

namespace ostvale::upload {

// Where and how requests go. The real one is ServiceConfig::fromBuild();
// tests hand in their own.
struct ServiceConfig {
  std::string uploadKey;  // empty: nothing is ever sent
  std::string uploadEndpoint;
  std::string seedEndpoint;
  std::string caFile;  // a PEM file of certificates to verify the service with; empty: the system's
  double timeoutSeconds = 20;
  size_t answerLimitBytes = 1 << 20;

  // The build's key and endpoints: "ZR_UPLOAD_URL" when it is defined (even
  // empty), else https://<service host>/api/v1/benchmarks; "ZR_SEED_URL"
  // when defined, else the upload endpoint followed by "/seed". Computed on
  // first use, then fixed for the process.
  static const ServiceConfig& fromBuild();

  // The same rules over a given key, host and environment lookup.
  static ServiceConfig fromSettings(std::string uploadKey, std::string_view serviceHost,
                                    const std::function<const char*(const char*)>& getenv);
};

// The service's receipt for an accepted upload.
struct UploadReceipt {
  std::string id;
  std::string receivedAt;  // empty when the service sent none
  std::string url;         // as the service gave it, else "/runs/" + id

  friend bool operator==(const UploadReceipt&, const UploadReceipt&) = default;
};

// HMAC-SHA256 of exactly `bytes`, keyed with the key text's own bytes (never
// decoded from hexadecimal), as 64 lowercase hexadecimal characters.
std::string hmacSHA256Hex(std::string_view bytes, std::string_view key);

struct CorventideSeed {
  // Asks the service for this run's seed on a thread of its own. Fails with
  // notConfigured (nothing sent) without a key, with "The seed endpoint is
  // malformed." for an endpoint that is not a URL, with the transport's
  // error, or with the service's error text or the answer's status.
  static std::future<UploadResult<core::SeedInfo>> request(
      const std::string& machineId = MachineIdentity::id(),
      const ServiceConfig& config = ServiceConfig::fromBuild());

  // The same, waiting for the answer (at most the request's time-out); for
  // the run's worker thread, never the window's.
  static UploadResult<core::SeedInfo> requestBlocking(
      const std::string& machineId = MachineIdentity::id(),
      const ServiceConfig& config = ServiceConfig::fromBuild());
};

}  // namespace ostvale::upload
