#pragma once

#include <functional>
#include <string>

#include "app/bench_model.h"

namespace ostvale::app {

struct LiveResultsCheckEnvironment {
  // Runs a whole benchmark on the calling thread (the program's own run by
  // default).
  std::function<core::BenchResults(const std::optional<core::SeedInfo>&, render::FPSPreview*,
                                   const core::ProgressFn&)>
      runBenchmark;
  std::function<void(const std::string&)> printLine;  // standard output by default
  std::function<double()> clock;                      // platform::now by default

  static LiveResultsCheckEnvironment program();
};

// Runs one whole benchmark on this thread, which must be the main thread,
// feeding every report through a view model, and passes when the CPU,
// memory, disk, GPU, frame-rate and extended sections each reached the
// model's partial results while the run was still going. Prints when each
// section first arrived and the verdict, "LIVE_RESULTS_DURING_RUN PASS" or
// "... FAIL". A report made on another thread ends the process.
bool verifyLiveResultsPublishing(
    const LiveResultsCheckEnvironment& environment = LiveResultsCheckEnvironment::program());

}  // namespace ostvale::app
