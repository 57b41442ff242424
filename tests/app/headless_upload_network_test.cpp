/*
 * Runs whole benchmark runs through BenchModel, using the program's real upload client against a
 * loopback ResultsService. The tests check what reaches the service and what the model prints,
 * opens and quits with. environmentFor starts from the fake environment and swaps in only the
 * upload client, so the benchmark stays fake while the network calls are real. Each run asks the
 * service for a seed before it uploads.
 */
#include <gtest/gtest.h>

#include "app/bench_model.h"
#include "tests/app/model_fakes.h"
#include "tests/upload/results_service.h"
#include "upload/build_settings.h"

namespace ostvale::app {
namespace {

using testing::FakeBenchmark;
using testing::Recorder;
using testing::waitUntil;
using upload::testing::ResultsService;

// The client and the service share this key, so requests succeed unless a failing answer is
// scripted.
constexpr const char* kKey = "test-upload-key";

// The program's own client, pointed at the loopback service.
ModelEnvironment environmentFor(const ResultsService& service,
                                std::shared_ptr<FakeBenchmark> benchmark,
                                std::shared_ptr<Recorder> recorder,
                                std::vector<std::string> arguments) {
  ModelEnvironment environment = testing::fakeEnvironment(
      benchmark, std::make_shared<testing::FakeService>(), true, recorder, std::move(arguments));
  upload::ServiceConfig config;
  config.uploadKey = kKey;
  config.uploadEndpoint = service.url(ResultsService::kUploadPath);
  config.seedEndpoint = service.url(ResultsService::kSeedPath);
  // Five seconds bound each request.
  config.timeoutSeconds = 5;
  environment.upload = UploadClient::fromConfig(config);
  return environment;
}

class HeadlessUploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::coreApplication(); }

  ResultsService service_{kKey};
  std::shared_ptr<FakeBenchmark> benchmark_ = std::make_shared<FakeBenchmark>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(HeadlessUploadTest, UploadAfterRunPrintsTheServicesReceipt) {
  BenchModel model(
      environmentFor(service_, benchmark_, recorder_, {"ostvale", "--upload-after-run"}));
  model.start();
  // Allows up to 20 s for the run, the seed, the upload and the quit.
  ASSERT_TRUE(waitUntil([&] { return recorder_->quitStatus.has_value(); }, 20000));
  ASSERT_EQ(recorder_->lines.size(), 2u);
  EXPECT_TRUE(recorder_->lines[0].starts_with("Test CPU")) << "the summary first";
  // The receipt line gives the run id, the service's timestamp and the page path.
  EXPECT_EQ(recorder_->lines[1], "uploaded run-1 2024-05-01T10:20:00Z /runs/run-1");
  EXPECT_EQ(recorder_->quitStatus, 0);
  ASSERT_TRUE(benchmark_->seed.has_value()) << "the run was seeded by the service";
  EXPECT_EQ(benchmark_->seed->id, "seed-1");
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The seed request comes before the upload, and the upload is answered with 201.
  EXPECT_EQ(requests[0].path, ResultsService::kSeedPath);
  EXPECT_EQ(requests[1].path, ResultsService::kUploadPath);
  EXPECT_EQ(requests[1].status, 201);
}

TEST_F(HeadlessUploadTest, RejectedUploadEndsWithStatusOne) {
  // The scripted failure leaves the run without a seed, and the upload reports the error field of
  // the reply's body.
  service_.script(upload::testing::ScriptedAnswer::reply(500, R"({"error":"bad signature"})"));
  BenchModel model(
      environmentFor(service_, benchmark_, recorder_, {"ostvale", "--upload-after-run"}));
  model.start();
  ASSERT_TRUE(waitUntil([&] { return recorder_->quitStatus.has_value(); }, 20000));
  ASSERT_EQ(recorder_->lines.size(), 2u);
  EXPECT_EQ(recorder_->lines[1], "upload failed: bad signature");
  EXPECT_EQ(recorder_->quitStatus, 1);
  EXPECT_FALSE(benchmark_->seed.has_value()) << "a failed seed request leaves the run unseeded";
}

TEST_F(HeadlessUploadTest, WindowRunUploadsAndOpensItsPage) {
  // Without --upload-after-run the model still uploads after the run and opens the run page, but
  // it does not quit.
  BenchModel model(environmentFor(service_, benchmark_, recorder_, {"ostvale"}));
  ASSERT_TRUE(waitUntil([&] { return model.machine().has_value(); }));
  model.start();
  ASSERT_TRUE(waitUntil([&] { return model.upload().kind == UploadPhase::Kind::sent; }, 20000));
  EXPECT_EQ(model.upload().text, "run-1");
  // The page URL is the build settings' runPageBase followed by the receipt's path.
  const std::string page = std::string(upload::buildSettings().runPageBase) + "/runs/run-1";
  EXPECT_EQ(model.uploadedRunURL(), page);
  ASSERT_EQ(recorder_->opened.size(), 1u);
  EXPECT_EQ(recorder_->opened[0].toEncoded().toStdString(), page);
  EXPECT_FALSE(recorder_->quitStatus.has_value());
}

}  // namespace
}  // namespace ostvale::app
