/*
 * Classifies a destination URL with libcurl's URL parser and performs a single blocking POST
 * through a curl easy handle. httpPost first runs endpointKind, so only an https URL, or plain
 * http to a loopback host, ever reaches the transfer. Each curl object is owned by a unique_ptr or
 * a CurlText, so every early return frees it. The answer body streams into a Sink whose limit
 * aborts the transfer once it is exceeded. The Sink's flag is read after curl_easy_perform to tell
 * a size refusal from other transport errors.
 */
#include "upload/http_post.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace ostvale::upload {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Owns a string that curl_url_get allocated and releases it with curl_free; copying is deleted so
// no two owners free the same text.
struct CurlText {
  char* text = nullptr;
  CurlText() = default;
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;
  ~CurlText() { curl_free(text); }
};

bool isLoopbackHost(const char* host) {
  if (strcasecmp(host, "localhost") == 0 || strcmp(host, "[::1]") == 0) return true;
  in_addr address{};
  if (inet_pton(AF_INET, host, &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

void initialiseOnce() {
  static std::once_flag once;
  // curl_global_init must run before any other curl call and must not run concurrently, hence one
  // flag shared by every caller.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  size_t limit = 0;
  bool overLimit = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t bytes = size * count;
  // With the default limit of 1 MiB, 1,048,000 stored bytes plus a 1,000-byte chunk exceed
  // 1,048,576, so none of that chunk is kept.
  if (sink->body.size() + bytes > sink->limit) {
    sink->overLimit = true;
    return 0;  // makes the transfer fail
  }
  sink->body.append(data, bytes);
  return bytes;
}

UploadError networkError(std::string text) { return {UploadError::Kind::network, std::move(text)}; }

}  // namespace

EndpointKind endpointKind(const std::string& text) {
  initialiseOnce();
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  // An empty text is refused before parsing; a relative or malformed URL fails in curl_url_set.
  if (!url || text.empty() ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return EndpointKind::notUrl;
  }
  CurlText scheme, host;
  // A URL that parses but has an empty host still counts as notUrl.
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || host.text[0] == '\0') {
    return EndpointKind::notUrl;
  }
  if (strcasecmp(scheme.text, "https") == 0) return EndpointKind::https;
  if (strcasecmp(scheme.text, "http") == 0 && isLoopbackHost(host.text)) {
    return EndpointKind::loopback;
  }
  return EndpointKind::refused;
}

UploadResult<HttpAnswer> httpPost(const HttpRequest& request) {
  EndpointKind kind = endpointKind(request.url);
  if (kind != EndpointKind::https && kind != EndpointKind::loopback) {
    return networkError("The address " + request.url + " is not an https address.");
  }
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return networkError("The HTTP client could not be started.");

  curl_slist* raw = nullptr;
  for (const std::string& header : request.headers) raw = curl_slist_append(raw, header.c_str());
  // A bare "Expect:" stops curl from waiting for a 100-continue on large bodies.
  raw = curl_slist_append(raw, "Expect:");
  std::unique_ptr<curl_slist, ListFree> headers(raw);
  if (!headers) return networkError("The HTTP client could not be started.");

  Sink sink;
  sink.limit = request.answerLimitBytes;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Restricts the transfer to the one scheme that endpointKind approved.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kind == EndpointKind::https ? "https" : "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
  // A proxy must not see a loopback request, nor could it reach our loopback.
  if (kind == EndpointKind::loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // curl reads the body from the request's own buffer during the transfer, so `request` must
  // outlive curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The default of 20 seconds becomes 20000 milliseconds for the whole transfer.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Lets curl refuse an answer early when its announced length is over the limit; collect catches
  // answers whose length is not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.answerLimitBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  // curl sends with MSG_NOSIGNAL, so a service that hangs up mid-request
  // gives an error here, not a SIGPIPE.
  CURLcode code = curl_easy_perform(c);
  // The sink's own refusal, which curl reports as a write error, and curl's size check both give
  // the same size message.
  if (sink.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
    return networkError("The service's answer is larger than " +
                        std::to_string(request.answerLimitBytes) + " bytes.");
  }
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (detail[0] != '\0') text += std::string(": ") + detail;
    return networkError(text);
  }
  HttpAnswer answer;
  // status stays 0 when curl recorded no HTTP response code.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace ostvale::upload
