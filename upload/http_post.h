#pragma once

// One HTTP POST to the results service over libcurl, checked the way a
// client holding a signing key must be: https with the certificate and host
// name verified, plain http only to this machine's loopback address, no
// redirect followed, a total time-out and a cap on the answer's size.

#include <cstddef>
#include <string>
#include <vector>

#include "upload/upload_error.h"

namespace ostvale::upload {

enum class EndpointKind {
  https,     // any host, certificate and host name checked
  loopback,  // plain http to 127.0.0.0/8, ::1 or localhost
  notUrl,    // not an absolute URL with a host
  refused,   // a URL, but not one a signed request may go to
};

EndpointKind endpointKind(const std::string& url);

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value", sent in this order
  std::string body;
  std::string caFile;  // a PEM file of certificates to verify with; empty: the system's
  double timeoutSeconds = 20;
  size_t answerLimitBytes = 1 << 20;
};

struct HttpAnswer {
  long status = 0;  // 0 when the answer was not HTTP
  std::string body;
};

// Sends `request`, whose URL endpointKind() accepted, and waits for the whole
// answer; a transport failure, the time-out or an answer over the limit is a
// `network` error with the transport's own description.
UploadResult<HttpAnswer> httpPost(const HttpRequest& request);

}  // namespace ostvale::upload
