#include "gpu/timestamps.h"

namespace ostvale::gpu {

TimestampClock::TimestampClock(uint32_t validBits, float nanosecondsPerTick)
    : validBits_(validBits > 64 ? 64 : validBits),
      secondsPerTick_(double(nanosecondsPerTick) * 1e-9),
      mask_(validBits_ >= 64 ? ~uint64_t{0} : (uint64_t{1} << validBits_) - 1) {}

std::optional<double> TimestampClock::seconds(uint64_t ticks) {
  if (!available()) return std::nullopt;
  ticks &= mask_;
  if (!started_) {
    started_ = true;
    last_ = ticks;
    return 0.0;
  }
  // The step from the last tick, modulo the counter's range: a step of less
  // than half the range forward, else backward (a later command buffer's
  // start can be stamped before an earlier one's end).
  uint64_t forward = (ticks - last_) & mask_;
  if (forward <= mask_ / 2)
    elapsed_ += static_cast<int64_t>(forward);
  else
    elapsed_ -= static_cast<int64_t>((last_ - ticks) & mask_);
  last_ = ticks;
  return double(elapsed_) * secondsPerTick_;
}

}  // namespace ostvale::gpu
