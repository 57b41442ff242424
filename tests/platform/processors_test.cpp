#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace ostvale::platform {
namespace {

// Restores the test process's affinity mask when the test ends.
class AffinityGuard {
 public:
  AffinityGuard() { saved_ = sched_getaffinity(0, sizeof mask_, &mask_) == 0; }
  ~AffinityGuard() {
    if (saved_) sched_setaffinity(0, sizeof mask_, &mask_);
  }
  const cpu_set_t& mask() const { return mask_; }

 private:
  cpu_set_t mask_{};
  bool saved_ = false;
};

TEST(ActiveProcessorCount, FollowsTheAffinityMask) {
  AffinityGuard guard;
  ASSERT_EQ(activeProcessorCount(), CPU_COUNT(&guard.mask()));
  // Pinned to one CPU (the first one allowed), as under `taskset -c N`.
  int first = 0;
  while (!CPU_ISSET(first, &guard.mask())) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(activeProcessorCount(), 1);
}

}  // namespace
}  // namespace ostvale::platform
