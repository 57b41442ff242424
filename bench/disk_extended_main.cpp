// Runs the program's extended disk test with its real random sizes and
// windows and prints one "name value" line per figure for bench/disk-extended
// to compare. The first argument, when given, is the size of one sequential
// pass in bytes (the program's own is 16 GiB); the second the directory.
#include <cstdio>
#include <cstdlib>

#include "extended/disk_extended.h"

int main(int argc, char** argv) {
  using namespace ostvale::extended;
  DiskExtendedConfig config;
  if (argc > 1) config.sequentialPassBytes = std::strtoll(argv[1], nullptr, 10);
  if (argc > 2) config.tempDir = argv[2];
  DiskExtendedOutcome outcome = measureDiskExtended(0x5eed, {}, config);
  if (!outcome.results) {
    std::printf("unavailable %s\n", outcome.reason.c_str());
    return 1;
  }
  const DiskExtendedResults& r = *outcome.results;
  std::printf("disk4k_read_q1_iops %.1f\n", r.readQ1Iops);
  std::printf("disk4k_write_q1_iops %.1f\n", r.writeQ1Iops);
  std::printf("disk4k_read_q32_iops %.1f\n", r.readQ32Iops);
  std::printf("disk4k_write_q32_iops %.1f\n", r.writeQ32Iops);
  std::printf("disk4k_mixed70_MBps %.3f\n", r.mixed70Read30WriteMBs);
  if (!outcome.sequentialReason.empty()) {
    std::printf("sequential_unavailable %s\n", outcome.sequentialReason.c_str());
    return 0;
  }
  std::printf("sequential_write_MBps %.1f\n", r.sequentialWriteMBs);
  std::printf("sequential_curve_points %zu\n", r.curve.size());
  return 0;
}
