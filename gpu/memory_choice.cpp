/*
 * Ranks the memory types for a resource by running filter passes over the driver's type list, then
 * tries them in that order. Each pass appends the allowed types it accepts that no earlier pass
 * took, so the result holds no duplicates and earlier passes rank first.
 */
#include "gpu/memory_choice.h"

#include <algorithm>

namespace ostvale::gpu {

std::vector<uint32_t> memoryTypeCandidates(const VkPhysicalDeviceMemoryProperties& memory,
                                           uint32_t allowedTypes, VkDeviceSize size,
                                           StorageMode mode) {
  constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  constexpr VkMemoryPropertyFlags kMapped =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  std::vector<uint32_t> order;
  // Appends, in the driver's order, the allowed types not yet taken that
  // `fits` accepts.
  auto take = [&](auto fits) {
    // allowedTypes is a 32-bit mask, so the scan never goes past index 31.
    for (uint32_t i = 0; i < std::min<uint32_t>(memory.memoryTypeCount, 32); ++i) {
      if (!(allowedTypes & (1u << i)) || std::find(order.begin(), order.end(), i) != order.end())
        continue;
      const VkMemoryType& type = memory.memoryTypes[i];
      if (fits(type.propertyFlags, memory.memoryHeaps[type.heapIndex].size)) order.push_back(i);
    }
  };
  auto has = [](VkMemoryPropertyFlags flags, VkMemoryPropertyFlags wanted) {
    return (flags & wanted) == wanted;
  };

  if (mode == StorageMode::privateStorage) {
    take([&](VkMemoryPropertyFlags f, VkDeviceSize) {
      return has(f, kLocal) && !(f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    });
    take([&](VkMemoryPropertyFlags f, VkDeviceSize) { return has(f, kLocal); });
    // Only when neither device-local pass found an allowed type does any allowed type qualify.
    if (order.empty()) take([](VkMemoryPropertyFlags, VkDeviceSize) { return true; });
    return order;
  }
  take([&](VkMemoryPropertyFlags f, VkDeviceSize heap) {
    // A 300 MiB resource whose device-local mapped type sits on a 256 MiB heap fails this pass and
    // falls to the host-memory pass.
    return has(f, kLocal | kMapped) && size <= heap;
  });
  take([&](VkMemoryPropertyFlags f, VkDeviceSize) { return has(f, kMapped) && !has(f, kLocal); });
  take([&](VkMemoryPropertyFlags f, VkDeviceSize) { return has(f, kMapped); });
  return order;
}

Result<OwnedMemory> allocateFirst(const std::vector<uint32_t>& candidates,
                                  const AllocateMemoryType& allocate) {
  // An empty candidate list returns this message unchanged.
  Result<OwnedMemory> last = Error{"no memory type fits"};
  for (uint32_t type : candidates) {
    last = allocate(type);
    if (last) break;
  }
  return last;
}

}  // namespace ostvale::gpu
