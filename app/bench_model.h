#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/live_preview.h"
#include "app/main_thread_relay.h"
#include "app/upload_state.h"
#include "core/phases.h"
#include "core/records.h"
#include "render/fps_preview.h"
#include "upload/corventide_upload.h"

namespace ostvale::app {

class PreviewStream;

// The results service as the model uses it.
struct UploadClient {
  bool configured = false;  // the build carries an upload key
  // Blocks until the service answers; called on the run's worker thread.
  std::function<upload::UploadResult<core::SeedInfo>(const std::string& machineId)> requestSeed;
  // The document of a finished run.
  std::function<upload::UploadPayload(const core::MachineInfo&, const core::BenchResults&)> payload;
  // Blocks until the service answers; called off the main thread.
  std::function<upload::UploadResult<upload::UploadReceipt>(const upload::UploadPayload&)> send;
  // The service's host, named while sending and in the start card.
  std::string serviceHost;
  // The public origin of the run pages.
  std::string runPageBase;

  // The client over `config`, with the build's run pages.
  static UploadClient fromConfig(const upload::ServiceConfig& config);
};

// Everything the model reaches outside itself. program() gives the real
// ones; tests hand in their own.
struct ModelEnvironment {
  // Runs a whole benchmark on the calling thread, reporting through the
  // callback on that thread.
  std::function<core::BenchResults(const std::optional<core::SeedInfo>&, render::FPSPreview*,
                                   const core::ProgressFn&)>
      runBenchmark;
  std::function<core::MachineInfo()> readMachine;
  std::function<std::string()> machineId;
  UploadClient upload;
  // The run's capture object for the live preview; nothing without a GPU.
  std::function<std::shared_ptr<render::FPSPreview>()> makeCapture;
  // The process's arguments, the program's path first.
  std::vector<std::string> arguments;
  std::function<const char*(const char*)> getenv;
  // Writes one line to standard output and flushes it.
  std::function<void(const std::string&)> printLine;
  // Ends the application with the status.
  std::function<void(int)> quit;
  std::function<void(const QUrl&)> openUrl;

  static ModelEnvironment program(std::vector<std::string> arguments);
};

// The one view model of the window: the machine description, the run going
// on, its progress, partial and final results, the automatic upload and the
// live preview frame. Everything here is read and written on the main
// thread; a run goes on a worker thread of its own, whose reports and end
// come back to the main thread through queued calls that are dropped once
// the model is gone.
class BenchModel : public QObject {
 public:
  // With `readMachine`, the machine description is read on a background
  // thread and arrives on the main thread shortly after.
  explicit BenchModel(ModelEnvironment environment, bool readMachine = true);
  ~BenchModel() override;

  // Published state. Every change calls the observers given to onChange.
  const std::optional<core::MachineInfo>& machine() const { return machine_; }
  bool isRunning() const { return isRunning_; }
  core::BenchPhase phase() const { return phase_; }
  const std::optional<core::BenchResults>& results() const { return results_; }
  const core::BenchPartialResults& partialResults() const { return partialResults_; }
  const UploadPhase& upload() const { return upload_; }
  const std::optional<std::string>& uploadedRunURL() const { return uploadedRunURL_; }
  double barFloor() const { return barFloor_; }
  bool showsPreview() const { return showsPreview_; }
  const std::optional<LivePreview>& preview() const { return preview_; }

  // The bar's position: the bar floor while running, else 1 with results
  // and 0 without.
  double progress() const;
  // Either headless flag is among the process's arguments.
  bool isHeadlessRun() const;
  bool uploadsConfigured() const { return environment_.upload.configured; }
  const std::string& serviceHost() const { return environment_.upload.serviceHost; }
  const std::vector<std::string>& arguments() const { return environment_.arguments; }
  PreviewPresenter& previewPresenter() { return presenter_; }
  // A thread of the model (the machine read, a run, an upload) is still going.
  bool hasBackgroundWork() const { return !threads_.empty(); }

  // Starts a run unless one is going.
  void start();
  // Applies one progress report of the run.
  void apply(const core::BenchProgress& report);
  // Builds the run's capture object and the throttled frame stream; nothing
  // without a GPU.
  std::shared_ptr<render::FPSPreview> makePreview();
  // Opens the throttled frame stream (ending one still open) and returns the
  // observer that feeds it. Called on the main thread; the observer may be
  // called from any thread.
  render::FPSPreviewObserver openPreviewStream();
  void setPreviewWanted(bool wanted);
  void uploadRunAutomatically();
  // Opens the last uploaded run's page in the browser, when it is one of the
  // service's https pages.
  void openRunPage();

  // For the window image and the live-results check, which fill a model of
  // their own.
  void setMachine(std::optional<core::MachineInfo> machine);
  void setResults(std::optional<core::BenchResults> results);
  void setRunning(bool running);
  void setPhase(core::BenchPhase phase);
  // Publishes `frame` as the shown preview and hands it to the presenter,
  // with the render thread's `hold` on it, as the throttled stream does
  // with each frame it lets through.
  void showPreview(LivePreview frame, std::shared_ptr<render::PreviewHold> hold = nullptr);

  // Calls `observer` after every change of the published state, for as long
  // as `context` exists.
  void onChange(QObject* context, std::function<void()> observer);

 private:
  void changed();
  void finishRun(core::BenchResults results, bool autoUpload);
  void finishHeadlessUpload(const core::BenchResults& results);
  void previewSink(const render::FPSPreviewFrame& frame);
  void endPreview();
  // Runs `work` on a thread of its own and `then` with its result on the
  // main thread, if the model still exists.
  template <class Work, class Then>
  void inBackground(Work work, Then then);

  ModelEnvironment environment_;
  std::shared_ptr<MainThreadRelay> relay_;

  std::optional<core::MachineInfo> machine_;
  bool isRunning_ = false;
  core::BenchPhase phase_ = core::BenchPhase::preflight;
  std::optional<core::BenchResults> results_;
  core::BenchPartialResults partialResults_;
  UploadPhase upload_;
  std::optional<std::string> uploadedRunURL_;
  double barFloor_ = 0;
  bool showsPreview_ = true;
  std::optional<LivePreview> preview_;

  PreviewPresenter presenter_;
  std::shared_ptr<render::FPSPreview> fpsPreview_;
  std::shared_ptr<PreviewStream> previewStream_;

  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers_;
  std::map<uint64_t, std::thread> threads_;
  uint64_t nextThread_ = 0;
};

}  // namespace ostvale::app
