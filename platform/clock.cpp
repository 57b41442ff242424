/*
 * Gives the monotonic clock's reading as seconds, with nanoseconds folded into the fraction.
 */
#include "platform/clock.h"

#include <time.h>

namespace ostvale::platform {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace ostvale::platform
