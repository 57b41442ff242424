#include "app/preview_draw_slot.h"

#include <gtest/gtest.h>

namespace ostvale::app {
namespace {

// The surface was released while a draw's completion was on its way; a new
// surface's draw is in flight when that completion arrives. It must not end
// the new draw, or a second one would start beside it, sharing its staging
// buffer.
TEST(PreviewDrawSlot, StaleCompletionEndsNoLaterDraw) {
  PreviewDrawSlot draws;
  EXPECT_FALSE(draws.busy());
  const uint64_t old = draws.begin();
  draws.release();  // the surface went; its draw was awaited
  EXPECT_FALSE(draws.busy());

  const uint64_t current = draws.begin();
  EXPECT_FALSE(draws.complete(old));
  EXPECT_TRUE(draws.busy()) << "the stale completion ended the draw in flight";
  EXPECT_TRUE(draws.complete(current));
  EXPECT_FALSE(draws.busy());
  EXPECT_FALSE(draws.complete(current)) << "a completion counts once";
}

}  // namespace
}  // namespace ostvale::app
