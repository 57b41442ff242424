#pragma once

#include <cstdint>
#include <optional>

namespace ostvale::gpu {

// Turns a queue's timestamp ticks into seconds. Ticks are counted in
// integers from the first timestamp the device reported, so a command
// buffer's end minus start is exact however long the machine has run, and a
// counter of fewer than 64 valid bits is followed across its wrap-arounds
// (ticks are read in submission order, at least once per half a wrap).
class TimestampClock {
 public:
  TimestampClock(uint32_t validBits, float nanosecondsPerTick);

  // False when the queue keeps no timestamps (no valid bits): timestamp
  // writes are then invalid and no GPU times exist.
  bool available() const { return validBits_ > 0; }

  // Seconds since the first tick read; nothing when unavailable.
  std::optional<double> seconds(uint64_t ticks);

 private:
  uint32_t validBits_;
  double secondsPerTick_;
  uint64_t mask_;
  bool started_ = false;
  uint64_t last_ = 0;    // the last tick read, masked
  int64_t elapsed_ = 0;  // ticks from the first tick to last_, unwrapped
};

}  // namespace ostvale::gpu
