/*
 * Tests the upload service settings and the URL check. `ServiceConfig::fromSettings` builds the
 * upload and seed endpoints from the service host, or from ZR_UPLOAD_URL and ZR_SEED_URL read
 * through a lookup callback. `CorventideUpload::isConfigured` depends only on the key.
 * `endpointKind` sorts a URL into https, loopback http, refused or not-a-URL.
 */
#include <gtest/gtest.h>

#include <map>

#include "upload/corventide_upload.h"
#include "upload/http_post.h"

namespace ostvale::upload {
namespace {

TEST(ServiceConfig, EndpointsComeFromTheEnvironmentOrTheServiceHost) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* upload;
    const char* seed;
  };
  const Case cases[] = {
      {"built in",
       {},
       "https://svc.example/api/v1/benchmarks",
       "https://svc.example/api/v1/benchmarks/seed"},
      {"upload overridden",
       {{"ZR_UPLOAD_URL", "http://127.0.0.1:9/up"}},
       "http://127.0.0.1:9/up",
       "http://127.0.0.1:9/up/seed"},
      {"both overridden",
       {{"ZR_UPLOAD_URL", "https://a/up"}, {"ZR_SEED_URL", "https://b/seed"}},
       "https://a/up",
       "https://b/seed"},
      {"defined but empty", {{"ZR_UPLOAD_URL", ""}, {"ZR_SEED_URL", ""}}, "", ""},
      {"empty upload only", {{"ZR_UPLOAD_URL", ""}}, "", "/seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda stands in for the environment. It returns nullptr for an unset name, else a
    // pointer into `c.environment`, which outlives the call.
    ServiceConfig config =
        ServiceConfig::fromSettings("key", "svc.example", [&](const char* name) -> const char* {
          auto it = c.environment.find(name);
          return it == c.environment.end() ? nullptr : it->second.c_str();
        });
    EXPECT_EQ(config.uploadEndpoint, c.upload);
    EXPECT_EQ(config.seedEndpoint, c.seed);
    EXPECT_EQ(config.uploadKey, "key");
    // Whatever the endpoints, the key passes through unchanged and the timeout is 20 seconds in
    // every case.
    EXPECT_EQ(config.timeoutSeconds, 20);
  }
}

TEST(ServiceConfig, WithoutAKeyNothingIsConfiguredAndTheOfficialBuildIsNamed) {
  // Whatever key this build carries: only the key decides.
  auto noEnvironment = [](const char*) -> const char* { return nullptr; };
  EXPECT_FALSE(CorventideUpload::isConfigured(
      ServiceConfig::fromSettings("", "svc.example", noEnvironment)));
  EXPECT_TRUE(CorventideUpload::isConfigured(
      ServiceConfig::fromSettings("k", "svc.example", noEnvironment)));
  // The expected text is built from `buildSettings().downloadHost`, so it holds for whatever host
  // this build carries.
  EXPECT_EQ(UploadError::notConfigured().errorDescription(),
            "This build has no upload key, so it cannot send results. Download the official "
            "build from " +
                std::string(buildSettings().downloadHost) + ".");
  // A message error's description is its text unchanged.
  EXPECT_EQ(UploadError::message("x").errorDescription(), "x");
}

TEST(EndpointKind, HttpsAnywhereAndPlainHttpOnlyToLoopback) {
  const std::pair<const char*, EndpointKind> cases[] = {
      {"https://results.example/api/v1/benchmarks", EndpointKind::https},
      {"HTTPS://results.example:8443/x", EndpointKind::https},
      {"http://127.0.0.1:8080/api", EndpointKind::loopback},
      {"http://127.1.2.3/api", EndpointKind::loopback},
      {"http://[::1]:8080/api", EndpointKind::loopback},
      {"http://localhost/api", EndpointKind::loopback},
      {"http://results.example/api", EndpointKind::refused},
      {"http://128.0.0.1/api", EndpointKind::refused},
      {"http://localhost.results.example/api", EndpointKind::refused},
      {"ftp://127.0.0.1/api", EndpointKind::refused},
      {"file:///etc/passwd", EndpointKind::notUrl},
      {"", EndpointKind::notUrl},
      {"results.example/api", EndpointKind::notUrl},
      {"https://", EndpointKind::notUrl},
      {"not a url", EndpointKind::notUrl},
  };
  for (const auto& [url, kind] : cases) {
    EXPECT_EQ(endpointKind(url), kind) << url;
  }
}

}  // namespace
}  // namespace ostvale::upload
