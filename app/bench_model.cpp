/*
 * BenchModel is built from a ModelEnvironment of callables, which program() fills with the real
 * machine reader, benchmark, upload client and Qt calls. Blocking work goes through inBackground:
 * each worker thread is kept in threads_ under its own key, and its result comes back through the
 * shared MainThreadRelay, where the thread is joined and erased before the continuation runs. Each
 * state change ends in changed(), which calls the observers whose context object still exists. A
 * run goes start(), then apply() for each relayed report, then finishRun(), which ends the preview
 * and prints and quits, uploads headlessly or uploads automatically. Preview frames go from the
 * capture's observer through a PreviewStream to previewSink, showPreview and the presenter.
 */
#include "app/bench_model.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/preview_stream.h"
#include "app/program_steps.h"
#include "app/standard_output.h"
#include "core/machine_info.h"
#include "core/run.h"
#include "core/summary.h"
#include "gpu/device.h"

namespace ostvale::app {
namespace {

// Only completed copies go on: a copy still on the device or failed there
// has no picture to show.
render::FPSPreviewObserver observerFor(std::shared_ptr<PreviewStream> stream) {
  // The lambda holds its own reference to the stream, so the observer stays usable even after the
  // model has reset or replaced previewStream_.
  return [stream = std::move(stream)](const render::FPSPreviewFrame& frame) {
    if (frame.commandBuffer &&
        frame.commandBuffer->status() == gpu::CommandBuffer::Status::completed) {
      stream->send(frame);
    }
  };
}

// QUrl gives an empty host for an address without one, and fromConfig then falls back to the
// build's host.
std::string hostOf(const std::string& address) {
  return QUrl(QString::fromStdString(address)).host().toStdString();
}

}  // namespace

UploadClient UploadClient::fromConfig(const upload::ServiceConfig& config) {
  UploadClient client;
  client.configured = upload::CorventideUpload::isConfigured(config);
  // The config is captured by value, so these callables do not depend on the caller's config
  // living on.
  client.requestSeed = [config](const std::string& machineId) {
    return upload::CorventideSeed::requestBlocking(machineId, config);
  };
  client.payload = [](const core::MachineInfo& machine, const core::BenchResults& results) {
    return upload::CorventideUpload::payload(machine, results, upload::systemDiskGB(),
                                             upload::MachineIdentity::id());
  };
  client.send = [config](const upload::UploadPayload& payload) {
    return upload::CorventideUpload::send(payload, config);
  };
  client.serviceHost = hostOf(config.uploadEndpoint);
  if (client.serviceHost.empty()) client.serviceHost = upload::buildSettings().serviceHost;
  client.runPageBase = upload::buildSettings().runPageBase;
  return client;
}

// Each callable is called later, on the thread that uses it.
ModelEnvironment ModelEnvironment::program(std::vector<std::string> arguments) {
  ModelEnvironment environment;
  environment.runBenchmark = [](const std::optional<core::SeedInfo>& seed,
                                render::FPSPreview* preview, const core::ProgressFn& progress) {
    return core::runBenchmark(seed, preview, progress, programRunSteps());
  };
  environment.readMachine = [] { return core::readMachineInfo(); };
  environment.machineId = [] { return upload::MachineIdentity::id(); };
  environment.upload = UploadClient::fromConfig(upload::ServiceConfig::fromBuild());
  // Without a default device or a command queue this returns null, and makePreview then shows no
  // preview.
  environment.makeCapture = []() -> std::shared_ptr<render::FPSPreview> {
    auto device = gpu::Device::systemDefault();
    if (!device) return nullptr;
    auto queue = (*device)->newCommandQueue();
    if (!queue) return nullptr;
    return render::FPSPreview::make(*device, *queue);
  };
  environment.arguments = std::move(arguments);
  environment.getenv = [](const char* name) { return static_cast<const char*>(std::getenv(name)); };
  environment.printLine = printStandardLine;
  // This ends the exec loop in runApplication with the status.
  environment.quit = [](int status) { QCoreApplication::exit(status); };
  environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return environment;
}

template <class Work, class Then>
void BenchModel::inBackground(Work work, Then then) {
  // A counter rather than the map size, so keys stay distinct after earlier threads are erased.
  const uint64_t key = nextThread_++;
  // The relay is captured as a shared pointer, so the worker can still post after the model is
  // gone. The destructor detaches the relay, which is what keeps the posted call from touching a
  // dead `this`.
  threads_.emplace(key, std::thread([this, key, relay = relay_, work = std::move(work),
                                     then = std::move(then)]() mutable {
                     auto result = work();
                     // Runs only while the model exists; the thread has then posted its last
                     // work and is joined at once.
                     relay->post([this, key, result = std::move(result), then]() mutable {
                       // The worker has finished work() by now, so the join waits at most for it
                       // to return from post.
                       if (auto it = threads_.find(key); it != threads_.end()) {
                         it->second.join();
                         threads_.erase(it);
                       }
                       // The thread is erased before `then` runs, so hasBackgroundWork no longer
                       // counts it, for example when finishRun quits.
                       then(std::move(result));
                     });
                   }));
}

BenchModel::BenchModel(ModelEnvironment environment, bool readMachine)
    : environment_(std::move(environment)), relay_(std::make_shared<MainThreadRelay>(this)) {
  upload_ = environment_.upload.configured ? UploadPhase::idle() : UploadPhase::disabled();
  if (!readMachine) return;
  // The identifier is computed here once, off the main thread, for the
  // seed request and the upload that need it later.
  inBackground(
      [read = environment_.readMachine, machineId = environment_.machineId] {
        core::MachineInfo machine = read();
        // Only the call matters here; its result is dropped.
        if (machineId) machineId();
        return machine;
      },
      [this](core::MachineInfo machine) {
        machine_ = std::move(machine);
        changed();
      });
}

// The relay is detached first so that no queued report or result reaches the model while it is
// being torn down.
BenchModel::~BenchModel() {
  relay_->detach();
  endPreview();
  // A run or an upload still going is let go: it reports to nothing, and the
  // process ends without waiting for it (see main()).
  for (auto& [key, thread] : threads_) thread.detach();
}

void BenchModel::onChange(QObject* context, std::function<void()> observer) {
  observers_.emplace_back(context, std::move(observer));
}

// QPointer turns null when its context is destroyed, which is how expired observers are
// recognised.
void BenchModel::changed() {
  std::erase_if(observers_, [](const auto& entry) { return entry.first.isNull(); });
  // An observer may change the model again (and add observers).
  const auto observers = observers_;
  for (const auto& [context, observer] : observers) {
    // The check is repeated because an earlier observer in the copy may have destroyed this one's
    // context.
    if (context) observer();
  }
}

double BenchModel::progress() const {
  // For example, a floor of 0.4 during a run gives 0.4, and a finished run gives 1.
  if (isRunning_) return barFloor_;
  return results_ ? 1.0 : 0.0;
}

bool BenchModel::isHeadlessRun() const { return app::isHeadlessRun(environment_.arguments); }

void BenchModel::start() {
  // A second start while a run is going is ignored.
  if (isRunning_) return;
  const bool configured = environment_.upload.configured;
  results_.reset();
  partialResults_ = {};
  upload_ = configured ? UploadPhase::idle() : UploadPhase::disabled();
  isRunning_ = true;
  phase_ = core::BenchPhase::preflight;
  barFloor_ = 0;
  // The previous run's frame is cleared so it does not show during the new run.
  preview_.reset();
  changed();

  // Headless runs leave their output and upload to the flags that finishRun checks.
  const bool autoUpload = configured && !isHeadlessRun();
  // The worker keeps the capture object alive for the whole run.
  std::shared_ptr<render::FPSPreview> capture = isHeadlessRun() ? nullptr : makePreview();
  inBackground(
      [this, relay = relay_, capture, configured, run = environment_.runBenchmark,
       requestSeed = environment_.upload.requestSeed, machineId = environment_.machineId] {
        // Any failure of the seed request only means the run goes unseeded.
        std::optional<core::SeedInfo> seed;
        if (configured) {
          // requestSeed blocks this worker thread, not the main thread.
          auto answer = requestSeed(machineId());
          if (answer) seed = *answer;
        }
        // Reports go to the main thread in order; the run never waits for them.
        core::ProgressFn progressRelay = [this, relay](const core::BenchProgress& report) {
          // The report is copied into the posted call, so it outlives the run's own copy.
          relay->post([this, report] { apply(report); });
        };
        // capture may be null, in a headless run or without a GPU, and the run then gets no
        // preview.
        return run(seed, capture.get(), progressRelay);
      },
      [this, autoUpload](core::BenchResults results) {
        // autoUpload was decided when the run started, not when it ends.
        finishRun(std::move(results), autoUpload);
      });
}

void BenchModel::apply(const core::BenchProgress& report) {
  phase_ = report.phase;
  // The bar never moves back, also when the correctness phase reports a
  // fraction below the cache-latency phase that ran before it.
  const double fraction = report.fraction();
  // For example, with the floor at 0.6, a report of 0.3 leaves it at 0.6 and a report of 0.7
  // raises it to 0.7.
  if (fraction >= barFloor_) barFloor_ = fraction;
  if (report.resultUpdate) partialResults_.apply(*report.resultUpdate);
  changed();
}

void BenchModel::finishRun(core::BenchResults results, bool autoUpload) {
  // State is set before changed() so that observers see the finished run.
  results_ = std::move(results);
  isRunning_ = false;
  phase_ = core::BenchPhase::finished;
  barFloor_ = 1.0;
  endPreview();
  changed();

  // When both flags are given, --exit-after-run wins and no upload happens.
  if (hasArgument(environment_.arguments, "--exit-after-run")) {
    // A run can end before the launch read of the machine does; the summary
    // is never skipped for that.
    const core::MachineInfo machine = machine_ ? *machine_ : environment_.readMachine();
    environment_.printLine(core::summaryText(machine, *results_));
    environment_.quit(0);
    return;
  }
  if (hasArgument(environment_.arguments, "--upload-after-run")) {
    finishHeadlessUpload(*results_);
    return;
  }
  if (autoUpload) uploadRunAutomatically();
}

// The summary is printed before sending; the exit status is 0 on a receipt and 1 on failure.
void BenchModel::finishHeadlessUpload(const core::BenchResults& results) {
  const core::MachineInfo machine = machine_ ? *machine_ : environment_.readMachine();
  environment_.printLine(core::summaryText(machine, results));
  upload::UploadPayload payload = environment_.upload.payload(machine, results);
  inBackground(
      [send = environment_.upload.send, payload] { return send(payload); },
      [this](upload::UploadResult<upload::UploadReceipt> answer) {
        if (answer) {
          environment_.printLine("uploaded " + serviceLine(answer->id) + " " +
                                 serviceLine(answer->receivedAt) + " " +
                                 serviceLine(answer->url));
          environment_.quit(0);
        } else {
          environment_.printLine("upload failed: " +
                                 serviceLine(answer.error().errorDescription()));
          environment_.quit(1);
        }
      });
}

void BenchModel::uploadRunAutomatically() {
  if (!environment_.upload.configured) {
    upload_ = UploadPhase::disabled();
    changed();
    return;
  }
  // For example, a run that ends before the launch machine read has arrived fails the upload here.
  if (!machine_ || !results_) {
    upload_ = UploadPhase::failed(kRunDataUnavailable);
    changed();
    return;
  }
  upload::UploadPayload payload = environment_.upload.payload(*machine_, *results_);
  // The sending state is published before the worker starts.
  upload_ = UploadPhase::sending();
  changed();
  inBackground(
      [send = environment_.upload.send, payload] { return send(payload); },
      [this](upload::UploadResult<upload::UploadReceipt> answer) {
        // The variable is read when the answer arrives, and only the exact value "1" turns logging
        // on.
        const char* log = environment_.getenv ? environment_.getenv("ZR_AUTORUN_LOG") : nullptr;
        const bool logged = log && std::strcmp(log, "1") == 0;
        if (!answer) {
          const std::string message = serviceLine(answer.error().errorDescription());
          upload_ = UploadPhase::failed(message);
          changed();
          if (logged) environment_.printLine("auto-upload failed: " + message);
          return;
        }
        // The page is ours to name: the receipt's own address is not used.
        const std::string address = runPageAddress(environment_.upload.runPageBase, answer->id);
        const std::string id = serviceLine(answer->id);
        // The address is stored before it is checked, so openRunPage checks it again before
        // opening it.
        uploadedRunURL_ = address;
        upload_ = UploadPhase::sent(id);
        changed();
        if (logged) environment_.printLine("auto-uploaded " + id + " " + address);
        if (isOpenableRunPage(address, environment_.upload.runPageBase))
          environment_.openUrl(QUrl(QString::fromStdString(address)));
      });
}

void BenchModel::openRunPage() {
  if (!uploadedRunURL_ || !isOpenableRunPage(*uploadedRunURL_, environment_.upload.runPageBase))
    return;
  environment_.openUrl(QUrl(QString::fromStdString(*uploadedRunURL_)));
}

// The stream is opened even when the preview is not wanted, so a later setPreviewWanted(true) can
// attach it.
std::shared_ptr<render::FPSPreview> BenchModel::makePreview() {
  std::shared_ptr<render::FPSPreview> capture =
      environment_.makeCapture ? environment_.makeCapture() : nullptr;
  if (!capture) return nullptr;
  render::FPSPreviewObserver observer = openPreviewStream();
  if (showsPreview_) capture->setObserver(std::move(observer));
  // Keeping the capture here lets setPreviewWanted and endPreview reach it.
  fpsPreview_ = capture;
  return capture;
}

render::FPSPreviewObserver BenchModel::openPreviewStream() {
  // Cancelling the old stream keeps its pending frames from being shown.
  if (previewStream_) previewStream_->cancel();
  previewStream_ = std::make_shared<PreviewStream>(
      relay_, this, [this](const render::FPSPreviewFrame& frame) { previewSink(frame); });
  return observerFor(previewStream_);
}

void BenchModel::setPreviewWanted(bool wanted) {
  showsPreview_ = wanted;
  changed();
  // Without a running capture only the flag changes; the stream stays open when the preview is
  // unwanted, and just the observer is removed.
  if (!fpsPreview_ || !previewStream_) return;
  fpsPreview_->setObserver(wanted ? observerFor(previewStream_) : render::FPSPreviewObserver{});
}

void BenchModel::previewSink(const render::FPSPreviewFrame& frame) {
  showPreview(LivePreview::fromFrame(frame), frame.hold);
}

void BenchModel::showPreview(LivePreview frame, std::shared_ptr<render::PreviewHold> hold) {
  preview_ = std::move(frame);
  changed();
  presenter_.present(*preview_, std::move(hold));
}

void BenchModel::endPreview() {
  // The observer is removed before the stream is cancelled, so the capture stops feeding it first.
  if (fpsPreview_) fpsPreview_->setObserver({});
  fpsPreview_.reset();
  if (previewStream_) previewStream_->cancel();
  previewStream_.reset();
}

// Each setter notifies the observers just as a real run does.
void BenchModel::setMachine(std::optional<core::MachineInfo> machine) {
  machine_ = std::move(machine);
  changed();
}

void BenchModel::setResults(std::optional<core::BenchResults> results) {
  results_ = std::move(results);
  changed();
}

void BenchModel::setRunning(bool running) {
  isRunning_ = running;
  changed();
}

void BenchModel::setPhase(core::BenchPhase phase) {
  phase_ = phase;
  changed();
}

}  // namespace ostvale::app
