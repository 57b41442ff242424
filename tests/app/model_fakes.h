#pragma once

// Fakes for the view model's tests: a benchmark that plays back a script of
// reports on the worker thread and can be held before it ends, a results
// service that answers from the test, and an environment that records what
// the model printed, opened and how it ended.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bench_model.h"
#include "tests/app/sample_sections.h"

namespace ostvale::app::testing {

// An application object for tests without windows, created once and kept
// to the end of the process.
inline QCoreApplication& coreApplication() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or `timeoutMs` have passed.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

// The benchmark as the worker runs it: plays `reports` back, then waits
// until released (when held), then returns `results`.
struct FakeBenchmark {
  std::vector<core::BenchProgress> reports;
  core::BenchResults results = sampleResults();

  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  std::atomic<int> runs{0};
  std::optional<core::SeedInfo> seed;  // of the last run
  std::thread::id thread;              // of the last run

  void hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    released.notify_all();
  }

  static auto runner(std::shared_ptr<FakeBenchmark> fake) {
    return [fake](const std::optional<core::SeedInfo>& seed, render::FPSPreview*,
                  const core::ProgressFn& progress) {
      ++fake->runs;
      {
        std::lock_guard lock(fake->mutex);
        fake->seed = seed;
        fake->thread = std::this_thread::get_id();
      }
      for (const core::BenchProgress& report : fake->reports) progress(report);
      std::unique_lock lock(fake->mutex);
      fake->released.wait(lock, [&] { return !fake->held; });
      return fake->results;
    };
  }
};

// The results service as the model sees it, answering what the test sets.
struct FakeService {
  std::mutex mutex;
  std::optional<upload::UploadResult<core::SeedInfo>> seedAnswer;
  std::optional<upload::UploadResult<upload::UploadReceipt>> sendAnswer;
  int seedRequests = 0;
  int sends = 0;

  static UploadClient client(std::shared_ptr<FakeService> fake, bool configured) {
    UploadClient client;
    client.configured = configured;
    client.serviceHost = "results.test";
    client.runPageBase = "https://results.test";
    client.requestSeed = [fake](const std::string&) -> upload::UploadResult<core::SeedInfo> {
      std::lock_guard lock(fake->mutex);
      ++fake->seedRequests;
      if (fake->seedAnswer) return *fake->seedAnswer;
      return upload::UploadError::message("no seed");
    };
    client.payload = [](const core::MachineInfo& machine, const core::BenchResults&) {
      upload::UploadPayload payload;
      payload.machineId = machine.chip;
      return payload;
    };
    client.send =
        [fake](const upload::UploadPayload&) -> upload::UploadResult<upload::UploadReceipt> {
      std::lock_guard lock(fake->mutex);
      ++fake->sends;
      if (fake->sendAnswer) return *fake->sendAnswer;
      return upload::UploadError::message("no answer");
    };
    return client;
  }
};

// What the model did to the world.
struct Recorder {
  std::vector<std::string> lines;
  std::vector<QUrl> opened;
  std::optional<int> quitStatus;
  int captures = 0;  // capture objects asked for
};

inline ModelEnvironment fakeEnvironment(std::shared_ptr<FakeBenchmark> benchmark,
                                        std::shared_ptr<FakeService> service, bool configured,
                                        std::shared_ptr<Recorder> recorder,
                                        std::vector<std::string> arguments = {"ostvale"},
                                        std::optional<std::string> autorunLog = std::nullopt) {
  ModelEnvironment environment;
  environment.runBenchmark = FakeBenchmark::runner(benchmark);
  environment.readMachine = [] { return sampleMachine(); };
  environment.machineId = [] { return std::string("0123456789abcdef0123456789abcdef"); };
  environment.upload = FakeService::client(service, configured);
  environment.makeCapture = [recorder]() -> std::shared_ptr<render::FPSPreview> {
    ++recorder->captures;
    return nullptr;
  };
  environment.arguments = std::move(arguments);
  auto log = std::make_shared<std::optional<std::string>>(std::move(autorunLog));
  environment.getenv = [log](const char* name) -> const char* {
    if (std::string(name) == "ZR_AUTORUN_LOG" && *log) return (*log)->c_str();
    return nullptr;
  };
  environment.printLine = [recorder](const std::string& line) { recorder->lines.push_back(line); };
  environment.quit = [recorder](int status) { recorder->quitStatus = status; };
  environment.openUrl = [recorder](const QUrl& url) { recorder->opened.push_back(url); };
  return environment;
}

}  // namespace ostvale::app::testing
