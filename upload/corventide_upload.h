#pragma once

// The upload of a finished run. The window and the headless modes use:
//   CorventideUpload::isConfigured()      whether this build may upload at all
//   CorventideSeed::requestBlocking()     the run seed, before measuring (service_client.h)
//   CorventideUpload::payload(...)        the document of a finished run
//   CorventideUpload::send(payload)       sign, post, and read the receipt
//   MachineIdentity::id(), systemDiskGB() the builder's identifier and disk class
//   uploadDisclosureLines(machine)        what an upload contains (disclosure_lines.h)
// `send` and `requestBlocking` wait for the network (20 s at most): call them
// off the window's thread.

#include <cstdint>
#include <functional>
#include <string>

#include "core/records.h"
#include "upload/machine_identity.h"
#include "upload/service_client.h"
#include "upload/upload_error.h"
#include "upload/upload_payload.h"

namespace ostvale::upload {

// Seconds since 1970-01-01 00:00 UTC on the wall clock.
double unixTimeSeconds();

struct CorventideUpload {
  // True when the build carries an upload key.
  static bool isConfigured(const ServiceConfig& config = ServiceConfig::fromBuild());

  // The upload document of one finished run. Never fails: a missing section
  // gives its defaults. Draws a fresh nonce and reads the wall clock, both
  // replaceable for tests.
  static UploadPayload payload(const core::MachineInfo& machine, const core::BenchResults& results,
                               int64_t diskGB, const std::string& machineId,
                               const std::function<std::string()>& nonce = randomNonce,
                               const std::function<double()>& wallClock = unixTimeSeconds);

  // The document's bytes: compact JSON, members sorted by name at every depth,
  // "/" unescaped. Fails (an `encoding` error) on a number that is not finite
  // or a text that is not UTF-8.
  static UploadResult<std::string> encode(const UploadPayload& payload);

  // Encodes, signs and posts the document; the service's receipt, or
  // notConfigured without a key, the encoding error, a malformed-endpoint
  // message, the transport's error, or the service's error text or status.
  // Nothing is sent when the key is empty, encoding fails or the endpoint is
  // not acceptable.
  static UploadResult<UploadReceipt> send(const UploadPayload& payload,
                                          const ServiceConfig& config = ServiceConfig::fromBuild());
};

}  // namespace ostvale::upload
