// Runs the program's own memory and disk tests with their real sizes and
// prints one "name value" line per figure for bench/memory-disk to compare.
// "memory" or "disk" as the argument runs only that test.
#include <cstdio>
#include <cstring>

#include "core/disk_bench.h"
#include "core/memory_bench.h"

int main(int argc, char** argv) {
  using namespace ostvale::core;
  const char* only = argc > 1 ? argv[1] : "";
  if (std::strcmp(only, "disk") != 0) {
    MemoryResults memory = runMemory({});
    std::printf("memory_read_GBps %.4f\n", memory.read.sustained);
    std::printf("memory_write_GBps %.4f\n", memory.write.sustained);
    std::printf("memory_copy_GBps %.4f\n", memory.copy.sustained);
  }
  if (std::strcmp(only, "memory") == 0) return 0;
  DiskOutcome disk = measureDisk({});
  if (!disk.results) {
    std::printf("disk_unavailable %s\n", disk.reason.c_str());
    return 0;
  }
  std::printf("disk_write_MBps %.1f\n", disk.results->write.sustained);
  std::printf("disk_read_MBps %.1f\n", disk.results->read.sustained);
  return 0;
}
