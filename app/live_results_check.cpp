/*
 * Checks that a benchmark run publishes each results section into the view model's partial results
 * before the run ends. A progress callback applies each report to a fresh BenchModel. It then
 * scans kSections in order and prints the first time each section's optional is set, with the
 * seconds since start from the environment's clock and the model's phase. When the run returns,
 * its final results go into the model, and any section never seen during the run is listed and
 * fails the check.
 */
#include "app/live_results_check.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "app/standard_output.h"
#include "core/format.h"
#include "core/timing.h"

namespace ostvale::app {
namespace {

// Pairs the name a section is printed under with a test of whether the partial results already
// hold that section.
struct Section {
  const char* name;
  bool (*present)(const core::BenchPartialResults&);
};

// In the order the check looks at them.
constexpr Section kSections[] = {
    {"CPU", [](const core::BenchPartialResults& p) { return p.cpu.has_value(); }},
    {"MEMORY", [](const core::BenchPartialResults& p) { return p.memory.has_value(); }},
    {"DISK", [](const core::BenchPartialResults& p) { return p.disk.has_value(); }},
    {"GPU", [](const core::BenchPartialResults& p) { return p.gpu.has_value(); }},
    {"FPS", [](const core::BenchPartialResults& p) { return p.fps.has_value(); }},
    {"EXPANDED", [](const core::BenchPartialResults& p) { return p.expanded.has_value(); }},
};

// Names in code-point order, joined by ",".
std::string joined(const std::set<std::string>& names) {
  std::string out;
  // A std::set iterates in sorted order, so {"GPU", "CPU"} joins to "CPU,GPU"; an empty set gives
  // an empty string.
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

}  // namespace

LiveResultsCheckEnvironment LiveResultsCheckEnvironment::program() {
  LiveResultsCheckEnvironment environment;
  // Only the benchmark runner is taken from a program model environment built with no arguments.
  environment.runBenchmark = ModelEnvironment::program({}).runBenchmark;
  environment.printLine = printStandardLine;
  environment.clock = core::now;
  return environment;
}

bool verifyLiveResultsPublishing(const LiveResultsCheckEnvironment& environment) {
  BenchModel model(ModelEnvironment{}, false);
  const std::thread::id mainThread = std::this_thread::get_id();
  const double start = environment.clock();
  std::set<std::string> populated;

  // On every report, a call from any thread other than the one that started the check aborts the
  // process before the model is touched.
  core::ProgressFn progressCheck = [&](const core::BenchProgress& report) {
    if (std::this_thread::get_id() != mainThread) {
      std::fputs("LIVE_RESULTS progress reported off the main thread\n", stderr);
      std::abort();
    }
    model.apply(report);
    for (const Section& section : kSections) {
      // The populated set makes each section print once, at its first appearance; later reports
      // that still hold it are skipped.
      if (!section.present(model.partialResults()) || populated.count(section.name)) continue;
      populated.insert(section.name);
      environment.printLine(core::formatC("LIVE_RESULTS first %s populated at %.2fs phase=%s",
                                          section.name, environment.clock() - start,
                                          std::string(core::label(model.phase())).c_str()));
    }
  };
  // The run gets no seed and no preview, and the check rests only on the sections that
  // progressCheck records before this returns.
  core::BenchResults results = environment.runBenchmark(std::nullopt, nullptr, progressCheck);
  // Sections that appear only in these final results do not count, because populated is no longer
  // updated after the run.
  model.setResults(std::move(results));
  model.setRunning(false);
  model.setPhase(core::BenchPhase::finished);

  environment.printLine(
      core::formatC("LIVE_RESULTS run finished at %.2fs; populated during run: %s",
                    environment.clock() - start, joined(populated).c_str()));
  // A section missing from populated fails the check even when the final results hold it.
  std::set<std::string> missing;
  for (const Section& section : kSections)
    if (!populated.count(section.name)) missing.insert(section.name);
  if (!missing.empty()) {
    environment.printLine("LIVE_RESULTS missing during-run sections: " + joined(missing));
    environment.printLine("LIVE_RESULTS_DURING_RUN FAIL");
  } else {
    environment.printLine("LIVE_RESULTS_DURING_RUN PASS");
  }
  return missing.empty();
}

}  // namespace ostvale::app
