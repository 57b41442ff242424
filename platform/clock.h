#pragma once

namespace ostvale::platform {

// Seconds on the monotonic clock, which does not advance while the machine
// sleeps. One clock read, no allocation: it sits inside timing loops.
double now();

}  // namespace ostvale::platform
