/*
 * Tests the two device-choice helpers over hand-made candidate lists. Each candidate is a name, a
 * kind and a reason, where an empty reason marks it as usable. chooseDevice returns an index into
 * the list, and rejectionReasons describes the candidates that were turned down.
 */
#include "gpu/device_selection.h"

#include <gtest/gtest.h>

namespace ostvale::gpu {
namespace {

TEST(DeviceSelection, BestUsableKindFirstThenDriverOrder) {
  using K = DeviceKind;
  struct Case {
    const char* what;
    std::vector<DeviceCandidate> candidates;
    std::optional<size_t> chosen;
  };
  // Each case gives the index that should be chosen, or nullopt. For example, in the third case
  // index 0 is discrete but has a non-empty reason, so the CPU device at index 1 wins. Among equal
  // kinds the earlier one in the list is taken.
  const Case cases[] = {
      {"discrete before integrated and CPU",
       {{"cpu", K::cpu, ""}, {"igpu", K::integrated, ""}, {"dgpu", K::discrete, ""}},
       2},
      {"integrated before virtual", {{"virt", K::virtualGpu, ""}, {"igpu", K::integrated, ""}}, 1},
      {"a discrete device that lacks something is passed over",
       {{"dgpu", K::discrete, "lacks Vulkan 1.3"}, {"cpu", K::cpu, ""}},
       1},
      {"the first of two of a kind", {{"a", K::discrete, ""}, {"b", K::discrete, ""}}, 0},
      {"other kinds last", {{"odd", K::other, ""}, {"cpu", K::cpu, ""}}, 1},
      {"none usable", {{"dgpu", K::discrete, "lacks dynamic rendering"}}, std::nullopt},
      {"no devices", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseDevice(c.candidates), c.chosen) << c.what;
}

TEST(DeviceSelection, ReasonsNameEachRejectedDevice) {
  std::vector<DeviceCandidate> candidates = {
      {"GPU A", DeviceKind::discrete, "lacks Vulkan 1.3"},
      {"llvmpipe", DeviceKind::cpu, ""},
      {"GPU B", DeviceKind::integrated, "lacks maintenance4"}};
  // Usable candidates are left out. The others appear in input order as "name: reason", joined by
  // "; ", and an empty list gives an empty string.
  EXPECT_EQ(rejectionReasons(candidates), "GPU A: lacks Vulkan 1.3; GPU B: lacks maintenance4");
  EXPECT_EQ(rejectionReasons({}), "");
}

}  // namespace
}  // namespace ostvale::gpu
