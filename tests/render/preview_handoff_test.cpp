#include "render/preview_handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ostvale::render {
namespace {

using Outcome = PreviewHandoff::Outcome;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The render thread goes on as soon as the window lets the copy go, and
// only once a draw the window began has ended, however long past the bound
// that is.
TEST(PreviewHandoff, RenderThreadWaitsForTheWindowsAnswer) {
  struct Case {
    const char* name;
    bool draws;
    Outcome outcome;
  } cases[] = {{"let go", false, Outcome::letGo}, {"drawn", true, Outcome::drawn}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handoff = std::make_shared<PreviewHandoff>();
    auto hold = std::make_shared<PreviewHold>(handoff);
    std::thread window([hold = std::move(hold), draws = c.draws]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (draws) {
        ASSERT_TRUE(hold->beginDraw());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the draw
        hold->endDraw();
      }
      hold.reset();  // its last copy
    });
    const auto start = Clock::now();
    EXPECT_EQ(handoff->wait(c.draws ? 0.2 : 5), c.outcome);
    const double waited = secondsSince(start);
    EXPECT_GE(waited, c.draws ? 0.35 : 0.05);
    EXPECT_LT(waited, 4) << "not the bound";
    window.join();
  }
}

// A copy the window has not taken up within the bound lapses: the render
// thread goes on, and the window may no longer draw it.
TEST(PreviewHandoff, CopyNotTakenUpInTimeLapses) {
  auto handoff = std::make_shared<PreviewHandoff>();
  PreviewHold hold(handoff);
  const auto start = Clock::now();
  EXPECT_EQ(handoff->wait(0.1), Outcome::lapsed);
  EXPECT_GE(secondsSince(start), 0.1);
  EXPECT_FALSE(hold.beginDraw());
}

}  // namespace
}  // namespace ostvale::render
