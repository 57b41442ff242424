/*
 * Tests BenchProgress::fraction, which maps a phase and a within value onto the overall progress
 * scale, one band per phase, and checks that the bands meet with no gaps. It also checks each
 * phase's caption byte for byte. Last, it checks that BenchPartialResults::apply sets or clears
 * only the section a BenchResultUpdate names.
 */
#include "core/phases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostvale::core {
namespace {

TEST(BenchProgress, FractionMapsWithinOntoThePhaseBand) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    BenchPhase phase;
    double within;
    double fraction;
  };
  // The cpuSingle band runs from 0.03 to 0.08, so within 0.5 gives 0.055. A within below 0 or NaN
  // pins to the band start, and one above 1 pins to the band end. gpuFPS starts at 0.44 with a
  // width of 0.17, so within 2 gives 0.78, and within 4 would give 1.12 but is capped at 1.
  // finished gives 1 whatever its within.
  const Case cases[] = {
      {BenchPhase::preflight, 0, 0.0},
      {BenchPhase::finished, 1, 1.0},
      {BenchPhase::finished, 0, 1.0},
      {BenchPhase::llm, 1, 1.0},
      {BenchPhase::cpuSingle, 0.5, 0.055},
      {BenchPhase::gpuFP16, 1, 0.345},
      {BenchPhase::cpuSingle, -3, 0.03},
      {BenchPhase::cpuSingle, 2, 0.08},
      {BenchPhase::cpuSingle, nan, 0.03},
      {BenchPhase::gpuFPS, nan, 0.44},
      // Only the scene phase may run past its band, and never past 1.
      {BenchPhase::gpuFPS, 2, 0.78},
      {BenchPhase::gpuFPS, 4, 1.0},
      // Band edges: the end of one phase is the start of the next.
      {BenchPhase::gpuCopy, 1, 0.44},
      {BenchPhase::gpuFPS, 0, 0.44},
      {BenchPhase::cacheLatency, 0, 0.93},
      {BenchPhase::correctness, 1, 0.93},
      {BenchPhase::diskExpanded, 1, 0.985},
  };
  // EXPECT_NEAR is used because band edges are sums of decimal fractions that binary floating
  // point cannot hold exactly.
  for (const auto& c : cases) {
    BenchProgress p{c.phase, c.within};
    EXPECT_NEAR(p.fraction(), c.fraction, 1e-12) << label(c.phase) << " within " << c.within;
  }
}

TEST(BenchProgress, BandsFollowDeclarationOrderWithoutGaps) {
  // Each phase is paired with the next one in enum order. The bound stops before the pair whose
  // next value is the last enumerator.
  for (int i = 0; i + 1 < kPhaseCount - 1; ++i) {
    auto phase = static_cast<BenchPhase>(i);
    auto next = static_cast<BenchPhase>(i + 1);
    EXPECT_DOUBLE_EQ((BenchProgress{phase, 1}.fraction()), (BenchProgress{next, 0}.fraction()))
        << label(phase);
  }
}

TEST(BenchPhase, CaptionsAreExactBytes) {
  // The ellipsis is the one character U+2026, not three full stops.
  const std::pair<BenchPhase, const char*> captions[] = {
      {BenchPhase::cpuSingle, "Measuring one CPU core\xE2\x80\xA6"},
      {BenchPhase::cpuMulti, "Measuring all CPU cores\xE2\x80\xA6"},
      {BenchPhase::memory, "Measuring RAM bandwidth\xE2\x80\xA6"},
      {BenchPhase::disk, "Measuring disk throughput\xE2\x80\xA6"},
      {BenchPhase::gpuFP32, "Measuring GPU FP32\xE2\x80\xA6"},
      {BenchPhase::gpuFP16, "Measuring GPU FP16\xE2\x80\xA6"},
      {BenchPhase::gpuMatmul, "Measuring GPU matrix multiply\xE2\x80\xA6"},
      {BenchPhase::gpuCopy, "Measuring GPU memory bandwidth\xE2\x80\xA6"},
      {BenchPhase::gpuFPS, "Rendering FPS at 1080p, 1440p and 4K\xE2\x80\xA6"},
      {BenchPhase::sustained, "Running the 60 second sustained segment\xE2\x80\xA6"},
      {BenchPhase::memoryLadder, "Mapping the memory hierarchy\xE2\x80\xA6"},
      {BenchPhase::cpuPack, "Checking CPU integer, compression, AES and SHA\xE2\x80\xA6"},
      {BenchPhase::inference, "Running the INT8 and FP16 inference proxy\xE2\x80\xA6"},
      {BenchPhase::correctness,
       "Verifying seeded compute results against CPU references\xE2\x80\xA6"},
      {BenchPhase::cacheLatency, "Running the test set 4 cache-latency sweep\xE2\x80\xA6"},
      {BenchPhase::gpuTransfer, "Measuring host-to-GPU transfer and texture fill\xE2\x80\xA6"},
      {BenchPhase::diskExpanded, "Running random 4K and sustained disk tests\xE2\x80\xA6"},
      {BenchPhase::llm, "Measuring modeled LLM prefill and decode\xE2\x80\xA6"},
      {BenchPhase::finished, "Finished"},
      {BenchPhase::finished, "Finished"},
  };
  ASSERT_EQ(std::size(captions), static_cast<size_t>(kPhaseCount));
  // label returns the caption, and EXPECT_EQ compares its bytes with the expected text.
  for (const auto& [phase, text] : captions) EXPECT_EQ(label(phase), text);
}

TEST(BenchPartialResults, ApplyStoresOnlyTheUpdatedSection) {
  BenchPartialResults partial;
  DiskResults disk;
  disk.fileMB = 256;
  // An update holds an optional section, and a present value sets that section.
  partial.apply(BenchResultUpdate{std::optional<DiskResults>(disk)});
  ASSERT_TRUE(partial.disk.has_value());

  MemoryResults memory;
  memory.checksum = 42;
  // A bare MemoryResults converts to a present section.
  partial.apply(BenchResultUpdate{memory});
  ASSERT_TRUE(partial.memory.has_value());
  EXPECT_EQ(partial.memory->checksum, 42u);
  // Storing memory leaves the disk section as it was, and the untouched cpu and gpu sections stay
  // empty.
  EXPECT_TRUE(partial.disk.has_value());
  EXPECT_FALSE(partial.cpu.has_value());
  EXPECT_FALSE(partial.gpu.has_value());

  // An absent payload clears a section that was present.
  partial.apply(BenchResultUpdate{std::optional<DiskResults>{}});
  EXPECT_FALSE(partial.disk.has_value());
  EXPECT_TRUE(partial.memory.has_value());

  partial.apply(BenchResultUpdate{std::optional<GPUResults>{}});
  EXPECT_FALSE(partial.gpu.has_value());
  // kind() follows the type of the payload even when it is empty, which is how an empty update
  // knows which section to clear.
  EXPECT_EQ(BenchResultUpdate{std::optional<GPUResults>{}}.kind(), BenchResultUpdate::Kind::gpu);
}

}  // namespace
}  // namespace ostvale::core
