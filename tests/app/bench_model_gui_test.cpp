/*
 * Tests BenchModel through fakes shared with it via fakeEnvironment: FakeBenchmark scripts the
 * run's reports, can be held before returning and counts runs; FakeService answers seed and upload
 * requests; Recorder keeps printed lines, opened URLs, preview captures and the quit status. Runs
 * happen on a worker, and uploads and headless output follow the run's end, so tests wait with
 * waitUntil, or spin for a fixed time where they check that something did not happen. The fixture
 * is rebuilt for each test, so each test starts with fresh fakes.
 */
#include <gtest/gtest.h>

#include "app/bench_model.h"
#include "core/summary.h"
#include "tests/app/gui_support.h"
#include "tests/app/model_fakes.h"

namespace ostvale::app {
namespace {

using core::BenchPhase;
using core::BenchProgress;
using core::BenchResultUpdate;
using testing::FakeBenchmark;
using testing::FakeService;
using testing::Recorder;
using testing::spin;
using testing::waitUntil;

class BenchModelTest : public ::testing::Test {
 protected:
  // Done once, before any model exists, because the tests drive Qt objects such as the QObject
  // change context and opened QUrls.
  static void SetUpTestSuite() { testing::guiApplication(); }

  // configured selects whether an upload key is present, readMachine whether the constructor reads
  // the machine description, and autorunLog the ZR_AUTORUN_LOG value the model sees.
  std::unique_ptr<BenchModel> makeModel(bool configured, bool readMachine = true,
                                        std::vector<std::string> arguments = {"ostvale"},
                                        std::optional<std::string> autorunLog = std::nullopt) {
    auto model = std::make_unique<BenchModel>(
        testing::fakeEnvironment(benchmark_, service_, configured, recorder_, std::move(arguments),
                                 std::move(autorunLog)),
        readMachine);
    if (readMachine) {
      // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a value; a
      // timeout records a failure but still hands back the model.
      EXPECT_TRUE(waitUntil([&] { return model->machine().has_value(); }));
    }
    return model;
  }

  // Starts a run and waits for its end.
  void runToEnd(BenchModel& model) {
    model.start();
    // ASSERT inside a helper only leaves the helper; the calling test continues after a timeout.
    ASSERT_TRUE(waitUntil([&] { return !model.isRunning(); }));
  }

  std::shared_ptr<FakeBenchmark> benchmark_ = std::make_shared<FakeBenchmark>();
  std::shared_ptr<FakeService> service_ = std::make_shared<FakeService>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(BenchModelTest, RunGoesOnAWorkerAndEndsWithItsResults) {
  benchmark_->reports = {
      BenchProgress(BenchPhase::preflight),
      BenchProgress(BenchPhase::memory, 0, BenchResultUpdate{testing::sampleCpu()}),
      BenchProgress(BenchPhase::finished, 1)};
  auto model = makeModel(false);
  EXPECT_EQ(model->progress(), 0) << "before any run";
  // Holding keeps the fake from returning after its last report, so the state between that report
  // and the run's end can be observed.
  benchmark_->hold();
  model->start();
  EXPECT_TRUE(model->isRunning());
  EXPECT_EQ(model->phase(), BenchPhase::preflight);
  ASSERT_TRUE(waitUntil([&] { return model->phase() == BenchPhase::finished; }));
  EXPECT_TRUE(model->isRunning()) << "the last report came, the run has not returned yet";
  EXPECT_TRUE(model->partialResults().cpu.has_value());
  // With the finished report applied, progress has reached the bar floor while the run is still
  // open.
  EXPECT_EQ(model->progress(), model->barFloor());
  // The fake records the thread it ran on, which must not be the test thread.
  EXPECT_NE(benchmark_->thread, std::this_thread::get_id());

  // Sent while the held run is still open; the run count of 1 below shows it was ignored.
  model->start();
  benchmark_->release();
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
  EXPECT_EQ(benchmark_->runs, 1) << "a start while running is ignored";
  ASSERT_TRUE(model->results().has_value());
  // The seconds the fake's results carry.
  EXPECT_EQ(model->results()->seconds, 15.2);
  EXPECT_EQ(model->phase(), BenchPhase::finished);
  EXPECT_EQ(model->barFloor(), 1.0);
  EXPECT_EQ(model->progress(), 1.0);
  EXPECT_FALSE(model->hasBackgroundWork()) << "the worker was joined";

  // The next start clears the last run but keeps the machine.
  benchmark_->hold();
  // Start clears the last results, partial sections and bar floor synchronously, before the held
  // run reports anything.
  model->start();
  EXPECT_FALSE(model->results().has_value());
  EXPECT_FALSE(model->partialResults().cpu.has_value());
  EXPECT_EQ(model->barFloor(), 0);
  EXPECT_TRUE(model->machine().has_value());
  benchmark_->release();
  ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
  EXPECT_EQ(benchmark_->runs, 2);
}

TEST_F(BenchModelTest, BarNeverMovesBackAndSectionsAccumulate) {
  // No environment and no machine read: reports are fed straight to apply, with no worker
  // involved.
  BenchModel model(ModelEnvironment{}, false);
  model.apply(BenchProgress(BenchPhase::cacheLatency, 0.5));
  const double floor = model.barFloor();
  // The floor reached halfway through the cache sweep, kept for the comparisons below.
  EXPECT_DOUBLE_EQ(floor, 0.9375);
  model.apply(
      BenchProgress(BenchPhase::correctness, 0, BenchResultUpdate{testing::sampleMemory()}));
  EXPECT_EQ(model.phase(), BenchPhase::correctness);
  EXPECT_EQ(model.barFloor(), floor) << "correctness lies before the cache sweep";
  // Sections accumulate: the memory section from the correctness report and the disk section from
  // this one are both kept.
  model.apply(
      BenchProgress(BenchPhase::disk, 0, BenchResultUpdate{std::optional(testing::sampleDisk())}));
  EXPECT_TRUE(model.partialResults().memory.has_value());
  EXPECT_TRUE(model.partialResults().disk.has_value());
  model.apply(BenchProgress(BenchPhase::finished, 1));
  EXPECT_EQ(model.barFloor(), 1.0);
}

TEST_F(BenchModelTest, WithoutAKeyNothingIsAskedOrSent) {
  // Not configured: upload stays disabled, and neither a seed nor a send is requested.
  auto model = makeModel(false);
  EXPECT_EQ(model->upload(), UploadPhase::disabled());
  runToEnd(*model);
  EXPECT_EQ(model->upload(), UploadPhase::disabled());
  EXPECT_EQ(service_->seedRequests, 0);
  EXPECT_EQ(service_->sends, 0);
  EXPECT_FALSE(benchmark_->seed.has_value());
  EXPECT_EQ(recorder_->captures, 1) << "a window run asks for the live preview";
}

// A configured run asks for a seed and passes it into the benchmark; a failed seed request still
// runs, only without a seed.
TEST_F(BenchModelTest, SeedFeedsTheRunAndItsFailureOnlyLeavesItUnseeded) {
  auto model = makeModel(true);
  service_->seedAnswer = core::SeedInfo{"seed-1", "0123456789abcdef", "", "", 240};
  runToEnd(*model);
  ASSERT_TRUE(benchmark_->seed.has_value());
  EXPECT_EQ(benchmark_->seed->seed, "0123456789abcdef");

  service_->seedAnswer = upload::UploadError::message("The seed request answered 500.");
  runToEnd(*model);
  // The seed is set afresh for each run, so the earlier one does not carry over.
  EXPECT_FALSE(benchmark_->seed.has_value());
  EXPECT_EQ(benchmark_->runs, 2);
}

TEST_F(BenchModelTest, AutomaticUploadGoesThroughItsStates) {
  auto model = makeModel(true);
  EXPECT_EQ(model->upload(), UploadPhase::idle());
  // The receipt's own page path is ignored; the page URL is built from the identifier.
  service_->sendAnswer = upload::UploadReceipt{"run 7/..", "2024-05-01T10:20:00Z", "/elsewhere"};
  std::vector<UploadPhase::Kind> seen;
  QObject context;
  // Records each change of kind once, so repeated notifications of one state collapse; context
  // bounds the connection to this test.
  model->onChange(&context, [&] {
    if (seen.empty() || seen.back() != model->upload().kind) seen.push_back(model->upload().kind);
  });
  runToEnd(*model);
  // The upload ends after the run does, so sent is awaited separately.
  ASSERT_TRUE(waitUntil([&] { return model->upload().kind == UploadPhase::Kind::sent; }));
  EXPECT_EQ(seen, (std::vector{UploadPhase::Kind::idle, UploadPhase::Kind::sending,
                               UploadPhase::Kind::sent}));
  EXPECT_EQ(model->upload(), UploadPhase::sent("run 7/.."));
  // The page is ours, whatever the receipt says; the identifier stays one segment.
  EXPECT_EQ(model->uploadedRunURL(), "https://results.test/runs/run%207%2F..");
  ASSERT_EQ(recorder_->opened.size(), 1u);
  EXPECT_EQ(recorder_->opened[0].toEncoded().toStdString(),
            "https://results.test/runs/run%207%2F..");
  EXPECT_TRUE(recorder_->lines.empty()) << "nothing printed without ZR_AUTORUN_LOG";

  // A later failure keeps the last page; its text loses control and
  // direction characters and is cut to one status line's worth.
  service_->sendAnswer =
      upload::UploadError::message("quota\x1b[31m \u202eexceeded\n" + std::string(1000, 'x'));
  runToEnd(*model);
  ASSERT_TRUE(waitUntil([&] { return model->upload().kind == UploadPhase::Kind::failed; }));
  // Dropping ESC, U+202E and the newline leaves "quota[31m exceeded", 18 characters; 139 x follow
  // to reach 157 characters, and "..." marks the cut.
  EXPECT_EQ(model->upload(),
            UploadPhase::failed("quota[31m exceeded" + std::string(157 - 18, 'x') + "..."));
  EXPECT_EQ(model->uploadedRunURL(), "https://results.test/runs/run%207%2F..");
  // A failure opens no page.
  EXPECT_EQ(recorder_->opened.size(), 1u);

  model->openRunPage();
  EXPECT_EQ(recorder_->opened.size(), 2u) << "View Results opens the kept page";
}

TEST_F(BenchModelTest, UploadWithoutTheMachineDescriptionFails) {
  // No machine description read, so the upload fails with a message and nothing is sent.
  auto model = makeModel(true, false);
  runToEnd(*model);
  EXPECT_EQ(model->upload(), UploadPhase::failed("The run data was not available for upload."));
  EXPECT_EQ(service_->sends, 0);
}

TEST_F(BenchModelTest, AutorunLogPrintsOnlyForExactlyOne) {
  struct Case {
    std::optional<std::string> log;
    bool succeeds;
    std::vector<std::string> expected;
  };
  // Only the exact value "1" prints; "true", "1 " with its trailing space, and an unset variable
  // print nothing, on success or failure.
  const Case cases[] = {
      {"1", true, {"auto-uploaded run-1 https://results.test/runs/run-1"}},
      {"1", false, {"auto-upload failed: busy"}},
      {"true", true, {}},
      {"1 ", false, {}},
      {std::nullopt, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.value_or("(unset)"));
    // The recorder is shared by every case, so its lines are cleared before each one.
    recorder_->lines.clear();
    service_->sendAnswer = c.succeeds ? upload::UploadResult<upload::UploadReceipt>(
                                            upload::UploadReceipt{"run-1", "", "/runs/run-1"})
                                      : upload::UploadError::message("busy");
    auto model = makeModel(true, true, {"ostvale"}, c.log);
    runToEnd(*model);
    // Waits for either outcome, sent or failed, before reading the printed lines.
    ASSERT_TRUE(waitUntil([&] { return model->upload().kind != UploadPhase::Kind::sending; }));
    EXPECT_EQ(recorder_->lines, c.expected);
  }
}

TEST_F(BenchModelTest, ExitAfterRunPrintsTheSummaryAndQuits) {
  // The launch read has not happened: the summary still gets a machine.
  auto model = makeModel(true, false, {"ostvale", "--autorun", "--exit-after-run"});
  runToEnd(*model);
  ASSERT_EQ(recorder_->lines.size(), 1u);
  EXPECT_EQ(recorder_->lines[0], core::summaryText(testing::sampleMachine(), benchmark_->results));
  EXPECT_EQ(recorder_->quitStatus, 0);
  EXPECT_EQ(service_->sends, 0) << "a headless run is never uploaded automatically";
  EXPECT_EQ(recorder_->captures, 0) << "and has no live preview";
  EXPECT_EQ(model->upload(), UploadPhase::idle());
}

TEST_F(BenchModelTest, BothHeadlessFlagsPrintOnceAndNeverUpload) {
  auto model = makeModel(true, true, {"ostvale", "--upload-after-run", "--exit-after-run"});
  runToEnd(*model);
  // Gives a late second print or upload time to show up before the counts are checked.
  spin(50);
  EXPECT_EQ(recorder_->lines.size(), 1u);
  EXPECT_EQ(recorder_->quitStatus, 0);
  EXPECT_EQ(service_->sends, 0);
}

TEST_F(BenchModelTest, UploadAfterRunPrintsTheReceiptOrTheFailure) {
  struct Case {
    upload::UploadResult<upload::UploadReceipt> answer;
    std::string last;
    int status;
  };
  // The third case strips CR, LF and BEL: "run\r\n-9" prints as run-9, and the empty time leaves
  // two spaces between fields.
  const Case cases[] = {
      {upload::UploadReceipt{"run-9", "2024-05-01T10:20:00Z", "/runs/run-9"},
       "uploaded run-9 2024-05-01T10:20:00Z /runs/run-9", 0},
      {upload::UploadError::message("The server answered 500. Try again in a minute."),
       "upload failed: The server answered 500. Try again in a minute.", 1},
      {upload::UploadReceipt{"run\r\n-9", "", "/runs/x\x07"}, "uploaded run-9  /runs/x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    recorder_->lines.clear();
    // The quit status is shared by every case, so it is reset, letting the wait below see this
    // case's quit.
    recorder_->quitStatus.reset();
    service_->sendAnswer = c.answer;
    auto model = makeModel(true, false, {"ostvale", "--upload-after-run"});
    runToEnd(*model);
    // The upload and its line follow the run's end, so the quit is what marks completion.
    ASSERT_TRUE(waitUntil([&] { return recorder_->quitStatus.has_value(); }));
    ASSERT_EQ(recorder_->lines.size(), 2u);
    EXPECT_EQ(recorder_->lines[0],
              core::summaryText(testing::sampleMachine(), benchmark_->results));
    EXPECT_EQ(recorder_->lines[1], c.last);
    EXPECT_EQ(recorder_->quitStatus, c.status);
    // --upload-after-run reports on the console only, leaving the window's upload phase and page
    // URL unset.
    EXPECT_EQ(model->upload(), UploadPhase::idle()) << "the window's upload state is not touched";
    EXPECT_FALSE(model->uploadedRunURL().has_value());
  }
}

TEST_F(BenchModelTest, ReportsOfARunWhoseModelIsGoneAreDropped) {
  benchmark_->reports = {BenchProgress(BenchPhase::preflight),
                         BenchProgress(BenchPhase::finished, 1)};
  benchmark_->hold();
  auto model = makeModel(true);
  model->start();
  ASSERT_TRUE(waitUntil([&] { return model->phase() == BenchPhase::finished; }));
  // The held worker has not returned, so the model still owns background work.
  EXPECT_TRUE(model->hasBackgroundWork());
  // Destroying the model while its worker is held; after release, nothing it reports may print,
  // quit or upload.
  model.reset();
  benchmark_->release();
  spin(100);
  EXPECT_TRUE(recorder_->lines.empty());
  EXPECT_FALSE(recorder_->quitStatus.has_value());
  EXPECT_EQ(service_->sends, 0);
}

}  // namespace
}  // namespace ostvale::app
