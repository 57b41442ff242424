/*
 * Drives the seed and upload clients against the in-process ResultsService and checks both what
 * the client returns and what the service recorded through requests(). Each test builds its own
 * service with kKey, so request lists and used nonces never carry over between tests. Unscripted,
 * the service runs its own checks in a fixed order: method, headers, signature, canonical body,
 * endpoint, document content, then nonce; a scripted answer replaces that logic for every later
 * request until script(std::nullopt) clears it. The TLS test trusts the self-signed loopback
 * identity only through config.caFile.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/platform/temp_tree.h"
#include "tests/upload/recorded_run.h"
#include "tests/upload/results_service.h"
#include "upload/corventide_upload.h"

namespace ostvale::upload {
namespace {

using testing::ResultsService;
using testing::ScriptedAnswer;

// The service verifies signatures with this key, and the transport test checks that it never leaks
// into an error description.
constexpr const char* kKey = "test-upload-key";
// Exactly 32 characters, because the service refuses a seed request whose machineId has any other
// length.
constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";

// Points both endpoints at the same service. The short timeout keeps failing sends brief, and the
// key parameter lets tests sign with a wrong or empty key.
ServiceConfig configFor(const ResultsService& service, std::string key = kKey) {
  ServiceConfig config;
  config.uploadKey = std::move(key);
  config.uploadEndpoint = service.url(ResultsService::kUploadPath);
  config.seedEndpoint = service.url(ResultsService::kSeedPath);
  config.timeoutSeconds = 2;
  return config;
}

// Builds a fresh payload on each call, so a case can change its own copy without touching the next
// case.
UploadPayload recordedPayload() {
  return CorventideUpload::payload(testing::recordedMachine(), testing::recordedRun(), 512,
                                   kMachineId);
}

TEST(ResultsServiceClient, RecordedRunIsSignedSentAndAccepted) {
  ResultsService service(kKey);
  UploadPayload payload = recordedPayload();
  UploadResult<UploadReceipt> receipt = CorventideUpload::send(payload, configFor(service));
  ASSERT_TRUE(receipt) << receipt.error().errorDescription();
  EXPECT_EQ(*receipt, (UploadReceipt{"run-1", "2024-05-01T10:20:00Z", "/runs/run-1"}));

  std::vector<testing::SeenRequest> seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 201);
  // The service accepts only compact JSON with sorted members, so the bytes sent must be exactly
  // what encode produces.
  EXPECT_EQ(seen[0].body, *CorventideUpload::encode(payload));
  // Our three headers go out in this order, with curl's own around them.
  std::vector<std::string> ours;
  // headerOrder keeps names as sent, so this filter drops curl's own headers and keeps only ours,
  // in their order.
  for (const std::string& name : seen[0].headerOrder) {
    if (name == "Content-Type" || name == "X-ZR-Signature" || name == "User-Agent") {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "X-ZR-Signature", "User-Agent"}));
  // The headers map is keyed in lower case. The service never sends a 100 Continue, so a client
  // that sent Expect would sit waiting for one.
  EXPECT_EQ(seen[0].headers.count("expect"), 0u);
}

// The first send uses up the payload's nonce, so an identical second send gets the service's 409,
// whose error text becomes the message.
TEST(ResultsServiceClient, ServiceRefusesAReusedNonceAndAWrongKey) {
  ResultsService service(kKey);
  UploadPayload payload = recordedPayload();
  ASSERT_TRUE(CorventideUpload::send(payload, configFor(service)));
  UploadResult<UploadReceipt> again = CorventideUpload::send(payload, configFor(service));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), UploadError::message("nonce already used"));

  // The signature is checked before the body is parsed, so a wrong key gives 401 "bad signature"
  // whatever the document holds.
  UploadResult<UploadReceipt> wrongKey =
      CorventideUpload::send(recordedPayload(), configFor(service, "another-key"));
  ASSERT_FALSE(wrongKey);
  EXPECT_EQ(wrongKey.error(), UploadError::message("bad signature"));
}

TEST(ResultsServiceClient, ServiceRefusesFiguresRoundedOtherwiseAndHashesThatAreNot) {
  ResultsService service(kKey);
  struct Case {
    const char* name;
    std::function<void(UploadPayload&)> change;
    const char* error;
  };
  // Each value breaks the rounding decimalsAt gives its path. For example, 4e-7 at six decimals
  // prints as 0.000000, which reads back as 0, not 4e-7. The key fpsInstancing4KLow starts with
  // "scores.fps", ends with "Low" and has no "Sustained", so it gets one decimal, and 11.05 fails.
  const Case cases[] = {
      {"a score", [](UploadPayload& p) { p.scores.cpuSingle = 412.3456; },
       "scores.cpuSingle has more decimals than the 3 it is rounded to"},
      {"a frame rate score", [](UploadPayload& p) { p.scores.fpsInstancing4KLow = 11.05; },
       "scores.fpsInstancing4KLow has more decimals than the 1 it is rounded to"},
      {"a copied load figure",
       [](UploadPayload& p) { p.sustained->gpuGemmBurstGflops = 150.123456; },
       "sustained.gpuGemmBurstGflops has more decimals than the 3 it is rounded to"},
      {"a scene's clock", [](UploadPayload& p) { p.fpsScenes->at(2).clockMHz = 2199.99; },
       "fpsScenes[].clockMHz has more decimals than the 1 it is rounded to"},
      {"an inference error", [](UploadPayload& p) { p.inference->fp16Mae = 4e-7; },
       "inference.fp16Mae has more decimals than the 6 it is rounded to"},
      {"an LLM figure", [](UploadPayload& p) { p.llm->llmDecodePoints[0].bandwidthGBs = 14.0001; },
       "llm.llmDecodePoints[].bandwidthGBs has more decimals than the 3 it is rounded to"},
      {"an empty hash", [](UploadPayload& p) { p.outputHashes["memoryLadder"] = ""; },
       "outputHashes.memoryLadder is not a SHA-256 text"},
      {"a short hash", [](UploadPayload& p) { p.outputHashes["cpuAes"] = "ab12"; },
       "outputHashes.cpuAes is not a SHA-256 text"},
  };
  // Every case fails at the content check, which comes before the nonce is recorded, so one
  // service can take all of them without a 409.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadPayload payload = recordedPayload();
    c.change(payload);
    UploadResult<UploadReceipt> receipt = CorventideUpload::send(payload, configFor(service));
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), UploadError::message(c.error));
  }
}

TEST(ResultsServiceClient, SeedRequestReturnsTheIssuedSeed) {
  ResultsService service(kKey);
  UploadResult<core::SeedInfo> seed =
      CorventideSeed::requestBlocking(kMachineId, configFor(service));
  ASSERT_TRUE(seed) << seed.error().errorDescription();
  EXPECT_EQ(seed->id, "seed-1");
  EXPECT_EQ(seed->seed, "0123456789abcdef");
  EXPECT_EQ(seed->issuedAt, "2024-05-01T10:00:00Z");
  EXPECT_EQ(seed->expiresAt, "2024-05-01T11:00:00Z");
  EXPECT_EQ(seed->minElapsedSeconds, 240);
  ASSERT_EQ(service.requests().size(), 1u);
  // Three members, sorted and compact; the service refuses a seed request with any other member
  // count.
  EXPECT_EQ(service.requests()[0].body, std::string("{\"appVersion\":\"2.1\",\"machineId\":\"") +
                                            kMachineId + "\",\"testVersion\":\"6\"}");
}

TEST(ResultsServiceClient, NothingIsSentWithoutKeyOrWithABadEndpoint) {
  ResultsService service(kKey);
  struct Case {
    const char* name;
    ServiceConfig config;
    UploadError seedError;
    UploadError uploadError;
  };
  ServiceConfig noKey = configFor(service, "");
  ServiceConfig emptyEndpoints = configFor(service);
  emptyEndpoints.uploadEndpoint = "";
  emptyEndpoints.seedEndpoint = "";
  ServiceConfig notUrls = configFor(service);
  notUrls.uploadEndpoint = "127.0.0.1/api/v1/benchmarks";
  notUrls.seedEndpoint = "not a url";
  ServiceConfig plainHttp = configFor(service);
  plainHttp.uploadEndpoint = "http://results.example/api/v1/benchmarks";
  plainHttp.seedEndpoint = "ftp://127.0.0.1/seed";
  // Each case must fail on both paths with the expected error. The key is checked before the
  // endpoints, since "no key" gives notConfigured even though its endpoints are valid.
  const Case cases[] = {
      {"no key", noKey, UploadError::notConfigured(), UploadError::notConfigured()},
      {"empty endpoints", emptyEndpoints, UploadError::message("The seed endpoint is malformed."),
       UploadError::message("The upload endpoint is malformed.")},
      {"not URLs", notUrls, UploadError::message("The seed endpoint is malformed."),
       UploadError::message("The upload endpoint is malformed.")},
      {"not https", plainHttp, UploadError::message("The seed endpoint must use https."),
       UploadError::message("The upload endpoint must use https.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadResult<core::SeedInfo> seed = CorventideSeed::requestBlocking(kMachineId, c.config);
    ASSERT_FALSE(seed);
    EXPECT_EQ(seed.error(), c.seedError);
    UploadResult<UploadReceipt> receipt = CorventideUpload::send(recordedPayload(), c.config);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), c.uploadError);
  }
  // Even a document that cannot be encoded gives notConfigured without a key.
  UploadPayload broken = recordedPayload();
  // NaN cannot be written as JSON. Without a key, notConfigured still comes first; with a key, the
  // error is the encoding kind.
  broken.scores.fp32 = std::nan("");
  EXPECT_EQ(CorventideUpload::send(broken, noKey).error(), UploadError::notConfigured());
  UploadResult<UploadReceipt> unencodable = CorventideUpload::send(broken, configFor(service));
  ASSERT_FALSE(unencodable);
  EXPECT_EQ(unencodable.error().kind, UploadError::Kind::encoding);
  // None of the refusals above reached the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST(ResultsServiceClient, UploadAnswersMapToReceiptsAndErrors) {
  ResultsService service(kKey);
  const std::string retry = ". Try again in a minute.";
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::optional<UploadReceipt> receipt;
    std::string error;  // the description, when there is no receipt
  };
  // These cases say that only 200 and 201 with a string id give a receipt, and a missing or null
  // url becomes "/runs/" plus the id. Any other status, a body that is not an object, or a member
  // of the wrong type gives the generic text. A non-empty error member replaces the generic text.
  const Case cases[] = {
      {"201 with an id only", ScriptedAnswer::reply(201, R"({"id":"r9"})"),
       UploadReceipt{"r9", "", "/runs/r9"}, ""},
      {"200 complete",
       ScriptedAnswer::reply(200,
                             R"({"ok":true,"id":"r1","receivedAt":"t","url":"https://x/runs/r1"})"),
       UploadReceipt{"r1", "t", "https://x/runs/r1"}, ""},
      {"nulls read as absent", ScriptedAnswer::reply(200, R"({"id":"r2","url":null,"error":null})"),
       UploadReceipt{"r2", "", "/runs/r2"}, ""},
      {"202 complete", ScriptedAnswer::reply(202, R"({"id":"r1"})"), std::nullopt,
       "The server answered 202" + retry},
      {"204", ScriptedAnswer::reply(204, ""), std::nullopt, "The server answered 204" + retry},
      {"299 complete", ScriptedAnswer::reply(299, R"({"id":"r1"})"), std::nullopt,
       "The server answered 299" + retry},
      {"500 with error", ScriptedAnswer::reply(500, R"({"error":"database is down"})"),
       std::nullopt, "database is down"},
      {"500 with empty error", ScriptedAnswer::reply(500, R"({"error":""})"), std::nullopt,
       "The server answered 500" + retry},
      {"500 without body", ScriptedAnswer::reply(500, ""), std::nullopt,
       "The server answered 500" + retry},
      {"200 not JSON", ScriptedAnswer::reply(200, "<html>ok</html>"), std::nullopt,
       "The server answered 200" + retry},
      {"200 array", ScriptedAnswer::reply(200, R"([{"id":"r1"}])"), std::nullopt,
       "The server answered 200" + retry},
      {"id of the wrong type", ScriptedAnswer::reply(201, R"({"id":42})"), std::nullopt,
       "The server answered 201" + retry},
      {"wrong type spoils the error too",
       ScriptedAnswer::reply(500, R"({"error":"no","ok":"yes"})"), std::nullopt,
       "The server answered 500" + retry},
      {"redirect not followed", ScriptedAnswer::reply(302, "", "Location: /elsewhere"),
       std::nullopt, "The server answered 302" + retry},
  };
  // The script holds for every later request, so each case sets its own answer before sending.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.script(c.answer);
    UploadResult<UploadReceipt> receipt =
        CorventideUpload::send(recordedPayload(), configFor(service));
    if (c.receipt) {
      ASSERT_TRUE(receipt) << receipt.error().errorDescription();
      EXPECT_EQ(*receipt, *c.receipt);
    } else {
      ASSERT_FALSE(receipt);
      EXPECT_EQ(receipt.error(), UploadError::message(c.error));
    }
  }
  // One request per send: the redirect was not followed.
  EXPECT_EQ(service.requests().size(), std::size(cases));
}

TEST(ResultsServiceClient, SeedAnswersMapToSeedsAndErrors) {
  ResultsService service(kKey);
  const std::string retry = ". Try again in a minute.";
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::optional<int64_t> minElapsed;  // the seed's, when it is accepted
    std::string error;
  };
  // A missing minElapsedSeconds reads as 180. Empty texts count as present, while a missing seed
  // or a minimum of the wrong type is refused, and 202 is refused even with a complete seed.
  const Case cases[] = {
      {"no minimum elapsed time", ScriptedAnswer::reply(200, R"({"seedId":"s","seed":"x"})"), 180,
       ""},
      {"empty texts count as present", ScriptedAnswer::reply(201, R"({"seedId":"","seed":""})"),
       180, ""},
      {"seed missing", ScriptedAnswer::reply(200, R"({"seedId":"s"})"), std::nullopt,
       "The seed request answered 200" + retry},
      {"seed missing, with error",
       ScriptedAnswer::reply(200, R"({"seedId":"s","error":"slow down"})"), std::nullopt,
       "slow down"},
      {"not JSON", ScriptedAnswer::reply(200, "seed=1"), std::nullopt,
       "The seed request answered 200" + retry},
      {"minimum of the wrong type",
       ScriptedAnswer::reply(200, R"({"seedId":"s","seed":"x","minElapsedSeconds":"9"})"),
       std::nullopt, "The seed request answered 200" + retry},
      {"500 with error", ScriptedAnswer::reply(500, R"({"error":"try later"})"), std::nullopt,
       "try later"},
      {"202 complete", ScriptedAnswer::reply(202, ResultsService::issuedSeed().dump()),
       std::nullopt, "The seed request answered 202" + retry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.script(c.answer);
    UploadResult<core::SeedInfo> seed =
        CorventideSeed::requestBlocking(kMachineId, configFor(service));
    if (c.minElapsed) {
      ASSERT_TRUE(seed) << seed.error().errorDescription();
      EXPECT_EQ(seed->minElapsedSeconds, *c.minElapsed);
      // None of the accepted bodies carries issuedAt, so it stays empty.
      EXPECT_EQ(seed->issuedAt, "");
    } else {
      ASSERT_FALSE(seed);
      EXPECT_EQ(seed.error(), UploadError::message(c.error));
    }
  }
}

TEST(ResultsServiceClient, TransportFailuresAreNetworkErrors) {
  ResultsService service(kKey);
  ServiceConfig config = configFor(service);
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    double timeoutSeconds;  // short only where waiting is the point
    const char* mentions;
  };
  // A stall holds the connection silent, so its short timeout makes the wait the failure. Close
  // gives curl's "Empty reply". Huge sends a body of over 4 MiB, past the client's 1048576-byte
  // limit.
  const Case cases[] = {
      {"stalled answer", ScriptedAnswer::failure(ScriptedAnswer::Kind::stall), 0.5, "Timeout"},
      {"closed connection", ScriptedAnswer::failure(ScriptedAnswer::Kind::close), 10,
       "Empty reply"},
      {"huge answer", ScriptedAnswer::failure(ScriptedAnswer::Kind::huge), 10,
       "larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.script(c.answer);
    config.timeoutSeconds = c.timeoutSeconds;
    UploadResult<UploadReceipt> receipt = CorventideUpload::send(recordedPayload(), config);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error().kind, UploadError::Kind::network);
    EXPECT_NE(receipt.error().errorDescription().find(c.mentions), std::string::npos)
        << receipt.error().errorDescription();
    // An error description must not carry the upload key.
    EXPECT_EQ(receipt.error().errorDescription().find(kKey), std::string::npos);
  }
  // Nobody listening at all.
  service.script(std::nullopt);
  // Port 1 on loopback has no listener here, so the connection is refused before any HTTP
  // exchange.
  config.uploadEndpoint = "http://127.0.0.1:1/api/v1/benchmarks";
  UploadResult<UploadReceipt> refused = CorventideUpload::send(recordedPayload(), config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UploadError::Kind::network);
}

TEST(ResultsServiceClient, TlsServiceIsTrustedOnlyThroughTheCaFile) {
  testing::TlsIdentity identity = testing::makeLoopbackIdentity();
  ostvale::testing::TempTree files;
  files.write("service.pem", identity.certificatePem);
  ResultsService service(kKey, &identity);
  ServiceConfig config = configFor(service);
  // configFor picks https because the service was given an identity.
  ASSERT_EQ(config.uploadEndpoint.rfind("https://127.0.0.1:", 0), 0u);

  // Without caFile, the self-signed certificate is not trusted. The handshake fails, the service
  // never reads a request, and so nothing is recorded.
  UploadResult<UploadReceipt> untrusted = CorventideUpload::send(recordedPayload(), config);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, UploadError::Kind::network);
  UploadResult<core::SeedInfo> untrustedSeed = CorventideSeed::requestBlocking(kMachineId, config);
  ASSERT_FALSE(untrustedSeed);
  EXPECT_EQ(untrustedSeed.error().kind, UploadError::Kind::network);
  EXPECT_TRUE(service.requests().empty());

  config.caFile = files.path("service.pem");
  // A service that hangs up while a large document is still being written
  // fails the upload; it must not end the program with SIGPIPE.
  service.script(ScriptedAnswer::failure(ScriptedAnswer::Kind::hangUp));
  UploadPayload large = recordedPayload();
  // A 2 MiB field keeps the client writing after the service has already closed without reading;
  // hang-ups are not recorded as requests.
  large.ssdModel = std::string(2 << 20, 's');
  UploadResult<UploadReceipt> hungUp = CorventideUpload::send(large, config);
  ASSERT_FALSE(hungUp);
  EXPECT_EQ(hungUp.error().kind, UploadError::Kind::network);
  // Back to the service's own logic, so the trusted sends below are judged by its real checks.
  service.script(std::nullopt);
  // Trusted, but issued for 127.0.0.1: another host name must not pass.
  ServiceConfig otherName = config;
  otherName.uploadEndpoint.replace(otherName.uploadEndpoint.find("127.0.0.1"), 9, "localhost");
  UploadResult<UploadReceipt> mismatch = CorventideUpload::send(recordedPayload(), otherName);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, UploadError::Kind::network);
  // Neither the hang-up nor the name mismatch left a recorded request.
  EXPECT_TRUE(service.requests().empty());

  UploadResult<core::SeedInfo> seed = CorventideSeed::requestBlocking(kMachineId, config);
  ASSERT_TRUE(seed) << seed.error().errorDescription();
  UploadResult<UploadReceipt> receipt = CorventideUpload::send(recordedPayload(), config);
  ASSERT_TRUE(receipt) << receipt.error().errorDescription();
  // The upload is the first nonce this service accepts, so its id is "run-1".
  EXPECT_EQ(receipt->id, "run-1");
  EXPECT_EQ(service.requests().size(), 2u);
}

}  // namespace
}  // namespace ostvale::upload
