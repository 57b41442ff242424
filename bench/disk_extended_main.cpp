// The program's extended disk test for bench/disk-extended, which compares
// each figure with fio right after measuring it, so that a shared disk's
// swings hit both sides alike. Prints "name value" lines.
//
//   random NAME DIR         one random figure with the test's own units, real
//                           sizes and windows: warm-up unit, three 1.7 s
//                           passes, median (IOPS, or MB/s for the mix)
//   sequential BYTES DIR    the whole test with one sequential pass of BYTES
//                           and short random windows; the sequential figure
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "core/aligned_buffer.h"
#include "extended/disk_extended.h"
#include "extended/three_pass.h"
#include "platform/unique_fd.h"

namespace {

using namespace ostvale;
using extended::RandomTests;
using Op = platform::AsyncIoQueue::Op;

int randomFigure(const std::string& name, const std::string& dir) {
  extended::DiskExtendedConfig config;
  core::AlignedBuffer block = core::allocateAligned(4096, config.blockBytes);
  std::memset(block.get(), 'Z', static_cast<size_t>(config.blockBytes));
  auto queue = platform::AsyncIoQueue::create(config.queueDepth);
  std::string path = extended::diskRandomPath(dir);
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd || !queue) return 1;
  ::unlink(path.c_str());
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_DIRECT) != 0) return 1;
  for (int64_t filled = 0; filled < config.randomFileBytes; filled += config.blockBytes)
    if (::write(fd.get(), block.get(), 4096) != 4096) return 1;
  ::fsync(fd.get());

  RandomTests tests(fd.get(), block.get(), config, 0x5eed, *queue);
  tests.drawBatch();
  const std::map<std::string, std::pair<std::function<double()>, std::function<double()>>> units = {
      {"disk4k_read_q1_iops", {[&] { return tests.readOne(); }, [&] { return tests.readOne(); }}},
      {"disk4k_write_q1_iops",
       {[&] { return tests.writeOne(); }, [&] { return tests.writeOne(); }}},
      {"disk4k_read_q32_iops",
       {[&] { return tests.batchUnit(Op::read, true); },
        [&] { return tests.batchUnit(Op::read, false); }}},
      {"disk4k_write_q32_iops",
       {[&] { return tests.batchUnit(Op::write, true); },
        [&] { return tests.batchUnit(Op::write, false); }}},
      {"disk4k_mixed70_MBps",
       {[&] { return tests.mixedOne() / 1e6; }, [&] { return tests.mixedOne(); }}},
  };
  auto unit = units.find(name);
  if (unit == units.end()) return 2;
  unit->second.second();
  double median = extended::runThreePasses(config.window, unit->second.first).median;
  if (tests.failed()) return 1;
  std::printf("%s %.3f\n", name.c_str(), median);
  return 0;
}

int sequentialFigure(int64_t passBytes, const std::string& dir) {
  extended::DiskExtendedConfig config;
  config.tempDir = dir;
  config.window = 0.05;
  config.sequentialPassBytes = passBytes;
  auto outcome = extended::measureDiskExtended(0x5eed, {}, config);
  if (!outcome.results || !outcome.sequentialReason.empty()) {
    std::printf("unavailable %s%s\n", outcome.reason.c_str(), outcome.sequentialReason.c_str());
    return 1;
  }
  std::printf("sequential_write_MBps %.3f\n", outcome.results->sequentialWriteMBs);
  std::printf("sequential_curve_points %zu\n", outcome.results->curve.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (std::strcmp(argv[1], "random") == 0) return randomFigure(argv[2], argv[3]);
  if (std::strcmp(argv[1], "sequential") == 0)
    return sequentialFigure(std::strtoll(argv[2], nullptr, 10), argv[3]);
  return 2;
}
