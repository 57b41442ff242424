/*
 * Talks to the results service for two requests, the seed request before a run and the upload
 * itself. Each one builds a body and checks the endpoint's form, then postSigned signs the exact
 * body bytes with HMAC-SHA256 under the upload key and posts them. readAnswer turns the answer
 * into a record of optional members. A 200 or 201 status carrying the required members becomes a
 * SeedInfo or UploadReceipt; anything else goes through refusal, which prefers the service's own
 * error text. ServiceConfig::fromSettings derives the endpoints from the environment or the host,
 * and fromBuild caches that result for the process.
 */
#include "upload/service_client.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "extended/hashing.h"
#include "upload/build_settings.h"
#include "upload/corventide_upload.h"
#include "upload/http_post.h"
#include "upload/json_fields.h"
#include "upload/upload_json.h"

namespace ostvale::upload {
namespace {

using nlohmann::json;

constexpr const char* kUserAgent = "OstvaleCorventide/2.1";
// Shared by both paths of a seed request that never produced an answer: the thread could not
// start, or waiting on it threw.
constexpr const char* kDidNotComplete = "The seed request did not complete.";

// The seed request's body.
struct SeedBody {
  std::string appVersion = corventideAppVersion;
  std::string testVersion = core::corventideTestVersion;
  std::string machineId;

  // This visit list is the JSON member list: json_fields writes the body from it, and
  // compactJsonText then sorts members by name, so the visit order does not shape the bytes.
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("appVersion", r.appVersion);
    visit("testVersion", r.testVersion);
    visit("machineId", r.machineId);
  }
};

// The seed endpoint's answer; `ok` is read but carries nothing we use.
struct SeedResponse {
  // Every member is optional so that a partial answer still parses; requestSeed only insists on
  // seedId and seed.
  std::optional<bool> ok;
  std::optional<std::string> seedId;
  std::optional<std::string> seed;
  std::optional<std::string> issuedAt;
  std::optional<std::string> expiresAt;
  std::optional<int64_t> minElapsedSeconds;
  std::optional<std::string> error;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("ok", r.ok);
    visit("seedId", r.seedId);
    visit("seed", r.seed);
    visit("issuedAt", r.issuedAt);
    visit("expiresAt", r.expiresAt);
    visit("minElapsedSeconds", r.minElapsedSeconds);
    visit("error", r.error);
  }
};

// The upload endpoint's answer.
struct Receipt {
  std::optional<bool> ok;
  std::optional<std::string> id;
  std::optional<std::string> receivedAt;
  std::optional<std::string> url;
  std::optional<std::string> error;

  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("ok", r.ok);
    visit("id", r.id);
    visit("receivedAt", r.receivedAt);
    visit("url", r.url);
    visit("error", r.error);
  }
};

// The answer as the record, or nothing when it is not a JSON object of that
// form (a member of the wrong type spoils the whole answer).
template <class Answer>
std::optional<Answer> readAnswer(const std::string& body) {
  // The third argument turns parse exceptions off, so malformed text gives a discarded value and
  // ends up as nothing instead of throwing.
  json parsed = json::parse(body, nullptr, false);
  Answer answer;
  if (parsed.is_discarded() || !json_fields::fromJson(parsed, answer)) return std::nullopt;
  return answer;
}

// Only these two statuses count; a 204 or any other status falls through to refusal even when its
// body parses.
bool accepted(long status) { return status == 200 || status == 201; }

// The service's own error text when it gave a usable one, else ours.
template <class Answer>
UploadError refusal(const std::optional<Answer>& answer, std::string fallback) {
  // An empty error string counts as no error, so the status-based fallback text is used instead.
  if (answer && answer->error && !answer->error->empty())
    return UploadError::message(*answer->error);
  return UploadError::message(std::move(fallback));
}

// The signature covers these exact body bytes, and the same string is sent unchanged. An empty
// signature only comes from a failed HMAC call.
UploadResult<HttpAnswer> postSigned(const std::string& endpoint, const std::string& body,
                                    const ServiceConfig& config) {
  std::string signature = hmacSHA256Hex(body, config.uploadKey);
  if (signature.empty()) return UploadError::message("The request could not be signed.");
  HttpRequest request;
  request.url = endpoint;
  request.headers = {"Content-Type: application/json", "X-ZR-Signature: " + signature,
                     std::string("User-Agent: ") + kUserAgent};
  request.body = body;
  request.caFile = config.caFile;
  request.timeoutSeconds = config.timeoutSeconds;
  request.answerLimitBytes = config.answerLimitBytes;
  return httpPost(request);
}

UploadResult<core::SeedInfo> requestSeed(const std::string& machineId,
                                         const ServiceConfig& config) {
  // Tested before encoding or touching the endpoint, so a keyless build does no work and sends
  // nothing.
  if (config.uploadKey.empty()) return UploadError::notConfigured();
  SeedBody seedBody;
  seedBody.machineId = machineId;
  UploadResult<std::string> body = compactJsonText(json_fields::toJson(seedBody));
  if (!body) return body.error();
  // Any kind other than notUrl and refused goes on to the post.
  switch (endpointKind(config.seedEndpoint)) {
    case EndpointKind::notUrl:
      return UploadError::message("The seed endpoint is malformed.");
    case EndpointKind::refused:
      return UploadError::message("The seed endpoint must use https.");
    default:
      break;
  }
  UploadResult<HttpAnswer> answer = postSigned(config.seedEndpoint, *body, config);
  if (!answer) return answer.error();
  std::optional<SeedResponse> response = readAnswer<SeedResponse>(answer->body);
  // A missing issuedAt or expiresAt becomes an empty string. A missing minElapsedSeconds becomes
  // 180.
  if (accepted(answer->status) && response && response->seedId && response->seed) {
    core::SeedInfo seed;
    seed.id = *response->seedId;
    seed.seed = *response->seed;
    seed.issuedAt = response->issuedAt.value_or("");
    seed.expiresAt = response->expiresAt.value_or("");
    seed.minElapsedSeconds = response->minElapsedSeconds.value_or(180);
    return seed;
  }
  // A 500 with no usable error member gives "The seed request answered 500. Try again in a
  // minute."
  return refusal(response, "The seed request answered " + std::to_string(answer->status) +
                               ". Try again in a minute.");
}

}  // namespace

std::string UploadError::errorDescription() const {
  // Only notConfigured builds its text here, naming the download host; every other kind returns
  // the stored text as it is.
  if (kind == Kind::notConfigured) {
    return "This build has no upload key, so it cannot send results. Download the official "
           "build from " +
           std::string(buildSettings().downloadHost) + ".";
  }
  return text;
}

ServiceConfig ServiceConfig::fromSettings(std::string uploadKey, std::string_view serviceHost,
                                          const std::function<const char*(const char*)>& getenv) {
  ServiceConfig config;
  config.uploadKey = std::move(uploadKey);
  const char* upload = getenv("ZR_UPLOAD_URL");
  config.uploadEndpoint =
      upload ? std::string(upload) : "https://" + std::string(serviceHost) + "/api/v1/benchmarks";
  const char* seed = getenv("ZR_SEED_URL");
  config.seedEndpoint = seed ? std::string(seed) : config.uploadEndpoint + "/seed";
  return config;
}

const ServiceConfig& ServiceConfig::fromBuild() {
  // A function-local static is initialised once, even across threads, so the environment is read
  // only on the first call.
  static const ServiceConfig config =
      fromSettings(std::string(buildSettings().uploadKey), buildSettings().serviceHost,
                   [](const char* name) { return std::getenv(name); });
  return config;
}

std::string hmacSHA256Hex(std::string_view bytes, std::string_view key) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // An empty key still needs a valid pointer.
  static const unsigned char kNoKey = 0;
  const void* keyBytes = key.empty() ? &kNoKey : static_cast<const void*>(key.data());
  // OpenSSL's one-shot MAC call sets length to the digest size (32 bytes for SHA-256, hence 64 hex
  // characters). A null return means failure, and the empty string then makes postSigned refuse to
  // send.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyBytes, key.size(),
                reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), mac, sizeof mac,
                &length) == nullptr) {
    return {};
  }
  return extended::hexText(std::string_view(reinterpret_cast<const char*>(mac), length));
}

std::future<UploadResult<core::SeedInfo>> CorventideSeed::request(const std::string& machineId,
                                                                  const ServiceConfig& config) {
  try {
    // The lambda copies machineId and config, so the thread never depends on the caller's objects
    // outliving this call.
    return std::async(std::launch::async,
                      [machineId, config] { return requestSeed(machineId, config); });
  } catch (const std::system_error&) {
    std::promise<UploadResult<core::SeedInfo>> failed;
    failed.set_value(UploadError::message(kDidNotComplete));
    return failed.get_future();
  }
}

UploadResult<core::SeedInfo> CorventideSeed::requestBlocking(const std::string& machineId,
                                                             const ServiceConfig& config) {
  std::future<UploadResult<core::SeedInfo>> pending = request(machineId, config);
  try {
    // get() rethrows anything requestSeed threw on its thread, and this turns it into a plain
    // message error.
    return pending.get();
  } catch (...) {
    return UploadError::message(kDidNotComplete);
  }
}

// Mirrors the empty-key test that send and requestSeed make before anything else.
bool CorventideUpload::isConfigured(const ServiceConfig& config) {
  return !config.uploadKey.empty();
}

UploadResult<UploadReceipt> CorventideUpload::send(const UploadPayload& payload,
                                                   const ServiceConfig& config) {
  if (config.uploadKey.empty()) return UploadError::notConfigured();
  // encode can fail with an encoding error naming the first non-finite number or non-UTF-8 text;
  // nothing is posted then.
  UploadResult<std::string> body = encode(payload);
  if (!body) return body.error();
  switch (endpointKind(config.uploadEndpoint)) {
    case EndpointKind::notUrl:
      return UploadError::message("The upload endpoint is malformed.");
    case EndpointKind::refused:
      return UploadError::message("The upload endpoint must use https.");
    default:
      break;
  }
  UploadResult<HttpAnswer> answer = postSigned(config.uploadEndpoint, *body, config);
  if (!answer) return answer.error();
  std::optional<Receipt> receipt = readAnswer<Receipt>(answer->body);
  // Only id is required. A receipt with id "abc" and no url gets the url "/runs/abc".
  if (accepted(answer->status) && receipt && receipt->id) {
    return UploadReceipt{*receipt->id, receipt->receivedAt.value_or(""),
                         receipt->url.value_or("/runs/" + *receipt->id)};
  }
  return refusal(receipt, "The server answered " + std::to_string(answer->status) +
                              ". Try again in a minute.");
}

}  // namespace ostvale::upload
