#include "gpu/memory_choice.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ostvale::gpu {
namespace {

constexpr VkDeviceSize kMiB = 1ull << 20;
constexpr VkDeviceSize kGiB = 1ull << 30;

// Property flags, as a memory type lists them.
constexpr VkMemoryPropertyFlags L = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags V = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags C = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags K = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

struct Heap {
  VkDeviceSize size;
  bool local;
};
struct Type {
  uint32_t heap;
  VkMemoryPropertyFlags flags;
};

VkPhysicalDeviceMemoryProperties properties(const std::vector<Heap>& heaps,
                                            const std::vector<Type>& types) {
  VkPhysicalDeviceMemoryProperties p{};
  p.memoryHeapCount = static_cast<uint32_t>(heaps.size());
  for (size_t i = 0; i < heaps.size(); ++i)
    p.memoryHeaps[i] = {heaps[i].size, heaps[i].local ? VkMemoryHeapFlags{VK_MEMORY_HEAP_DEVICE_LOCAL_BIT} : 0u};
  p.memoryTypeCount = static_cast<uint32_t>(types.size());
  for (size_t i = 0; i < types.size(); ++i)
    p.memoryTypes[i] = {types[i].flags, types[i].heap};
  return p;
}

// A discrete GPU without resizable BAR: 8 GiB of video memory, the host's
// 32 GiB, and the 256 MiB window of video memory the host can map (type 4).
const VkPhysicalDeviceMemoryProperties kDiscrete = properties(
    {{8 * kGiB, true}, {32 * kGiB, false}, {256 * kMiB, true}},
    {{1, 0}, {0, L}, {1, V | C}, {1, V | C | K}, {2, L | V | C}});
// The same kind of card from a driver that lists the window's type before
// host memory, as the first mapped, coherent type.
const VkPhysicalDeviceMemoryProperties kDiscreteWindowFirst =
    properties({{16 * kGiB - 256 * kMiB, true}, {32 * kGiB, false}, {256 * kMiB, true}},
               {{0, L}, {2, L | V | C}, {1, V | C}, {1, V | C | K}});
// With resizable BAR the host maps all of video memory (type 4).
const VkPhysicalDeviceMemoryProperties kDiscreteResizableBar =
    properties({{8 * kGiB, true}, {32 * kGiB, false}},
               {{1, 0}, {0, L}, {1, V | C}, {1, V | C | K}, {0, L | V | C}});
// An integrated GPU: one heap of system memory, every type device-local.
const VkPhysicalDeviceMemoryProperties kIntegrated =
    properties({{12 * kGiB, true}}, {{0, L}, {0, L | V | C | K}, {0, L | V | C}});
// This machine's lavapipe, as it reports itself: one 2 GiB device-local
// heap, one type with every host flag.
const VkPhysicalDeviceMemoryProperties kLavapipe =
    properties({{2 * kGiB, true}}, {{0, L | V | C | K}});

constexpr uint32_t kAll = ~0u;
constexpr StorageMode kShared = StorageMode::shared;
constexpr StorageMode kPrivate = StorageMode::privateStorage;

TEST(MemoryChoice, CandidatesByDeviceStorageAndSize) {
  struct Case {
    const char* what;
    const VkPhysicalDeviceMemoryProperties& memory;
    StorageMode mode;
    VkDeviceSize size;
    uint32_t allowed;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"discrete: a small shared buffer goes to the BAR window", kDiscrete, kShared, 16384, kAll,
       {4, 2, 3}},
      {"discrete: 128 MiB still fits the window", kDiscrete, kShared, 128 * kMiB, kAll, {4, 2, 3}},
      {"discrete: 512 MiB does not; host memory first, the window last", kDiscrete, kShared,
       512 * kMiB, kAll, {2, 3, 4}},
      {"discrete: private is video memory, unmapped first, never host memory", kDiscrete, kPrivate,
       4 * kGiB, kAll, {1, 4}},
      {"discrete: a resource that may not use the window", kDiscrete, kShared, 16384, 0b01111,
       {2, 3}},
      {"window listed first: 512 MiB still goes to host memory first", kDiscreteWindowFirst,
       kShared, 512 * kMiB, kAll, {2, 3, 1}},
      {"window listed first: a small buffer takes it", kDiscreteWindowFirst, kShared, kMiB, kAll,
       {1, 2, 3}},
      {"window listed first: private", kDiscreteWindowFirst, kPrivate, kMiB, kAll, {0, 1}},
      {"resizable BAR: 512 MiB shared in video memory", kDiscreteResizableBar, kShared, 512 * kMiB,
       kAll, {4, 2, 3}},
      {"resizable BAR: more than video memory holds goes to host memory", kDiscreteResizableBar,
       kShared, 16 * kGiB, kAll, {2, 3, 4}},
      {"resizable BAR: private", kDiscreteResizableBar, kPrivate, 512 * kMiB, kAll, {1, 4}},
      {"integrated: shared as before, the first mapped, coherent type", kIntegrated, kShared,
       512 * kMiB, kAll, {1, 2}},
      {"integrated: private as before, the first device-local type", kIntegrated, kPrivate,
       512 * kMiB, kAll, {0, 1, 2}},
      {"CPU device: its one type for shared", kLavapipe, kShared, 512 * kMiB, kAll, {0}},
      {"CPU device: and for more than its heap claims", kLavapipe, kShared, 4 * kGiB, kAll, {0}},
      {"CPU device: and for private", kLavapipe, kPrivate, 4 * kGiB, kAll, {0}},
      {"no device-local type allowed: private takes what is", kDiscrete, kPrivate, kMiB, 0b00101,
       {0, 2}},
      {"nothing allowed", kDiscrete, kShared, kMiB, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(memoryTypeCandidates(c.memory, c.allowed, c.size, c.mode), c.expected) << c.what;
}

// Stands in for vkAllocateMemory: types in `full` are out of memory.
struct FakeAllocator {
  std::set<uint32_t> full;
  std::vector<uint32_t> tried;

  AllocateMemoryType function() {
    return [this](uint32_t type) -> Result<OwnedMemory> {
      tried.push_back(type);
      if (full.count(type)) return vulkanError("vkAllocateMemory", VK_ERROR_OUT_OF_DEVICE_MEMORY);
      return OwnedMemory();
    };
  }
};

TEST(MemoryChoice, AFullHeapFallsBackToTheNextCandidate) {
  // The window is taken (by the driver, another program, earlier buffers):
  // a shared buffer lands in host memory instead of having none.
  FakeAllocator windowFull{{4}, {}};
  auto shared = allocateFirst(memoryTypeCandidates(kDiscrete, kAll, 128 * kMiB, kShared),
                              windowFull.function());
  EXPECT_TRUE(shared) << shared.error();
  EXPECT_EQ(windowFull.tried, (std::vector<uint32_t>{4, 2}));

  // Video memory is full: a private buffer fails rather than quietly living
  // in host memory, where a device-memory figure would measure the bus.
  FakeAllocator videoFull{{1, 4}, {}};
  auto priv = allocateFirst(memoryTypeCandidates(kDiscrete, kAll, 4 * kGiB, kPrivate),
                            videoFull.function());
  ASSERT_FALSE(priv);
  EXPECT_EQ(priv.error(), "vkAllocateMemory failed (VK_ERROR_OUT_OF_DEVICE_MEMORY)");
  EXPECT_EQ(videoFull.tried, (std::vector<uint32_t>{1, 4}));

  FakeAllocator none;
  auto nothing = allocateFirst({}, none.function());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "no memory type fits");
  EXPECT_TRUE(none.tried.empty());
}

}  // namespace
}  // namespace ostvale::gpu
