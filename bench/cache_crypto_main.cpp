// Runs the program's cache-latency sweep or CPU pack with their real sizes and
// prints one "name value" line per figure for bench/cache-crypto to compare.
// The argument "cache" or "crypto" picks the test.
#include <cstdio>
#include <cstring>

#include "extended/cache_latency.h"
#include "extended/cpu_pack.h"

int main(int argc, char** argv) {
  using namespace ostvale::extended;
  const char* only = argc > 1 ? argv[1] : "";
  if (std::strcmp(only, "cache") == 0) {
    CacheLatencyResults cache = runCacheLatency(1, {});
    for (const CacheLatencyPoint& point : cache.points) {
      std::printf("cache_%lld_ns %.4f\n", static_cast<long long>(point.bytes), point.latencyNs);
    }
    return 0;
  }
  if (std::strcmp(only, "crypto") == 0) {
    CPUPackResults pack = runCPUPack(1, {});
    std::printf("aes_gcm_bytes_per_s %.1f\n", pack.aesStat.median);
    std::printf("sha256_bytes_per_s %.1f\n", pack.shaStat.median);
    std::printf("verified %d\n", pack.outputsVerified ? 1 : 0);
    return 0;
  }
  std::fputs("usage: ostvale_bench_cache_crypto cache|crypto\n", stderr);
  return 2;
}
