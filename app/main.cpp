#include <cstdio>
#include <string_view>

#include "app/program_steps.h"
#include "core/machine_info.h"
#include "core/run.h"
#include "core/summary.h"

namespace {

bool hasFlag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i)
    if (flag == argv[i]) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostvale;
  if (hasFlag(argc, argv, "--exit-after-run")) {
    core::BenchResults results =
        core::runBenchmark(std::nullopt, nullptr, {}, app::programRunSteps());
    std::string summary = core::summaryText(core::readMachineInfo(), results);
    std::fputs(summary.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
  }
  std::fputs("usage: ostvale --autorun --exit-after-run\n", stderr);
  return 2;
}
