#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/owned.h"
#include "gpu/result.h"

namespace ostvale::gpu {

enum class StorageMode {
  privateStorage,  // device-local, not mapped
  shared,          // host-visible and coherent, mapped for the object's life
};

// The memory types a resource of `size` bytes may take, best first, among
// those `allowedTypes` (VkMemoryRequirements::memoryTypeBits) permits.
//
// Private: device-local types, those the host cannot map first; any allowed
// type only when no device-local one is.
//
// Shared: a mapped, coherent type that is also device-local where its heap
// can hold the resource, so the device reads it at full speed (a discrete
// GPU with resizable BAR, or its 256 MiB BAR window for a small resource);
// then host memory, which a discrete GPU reads over the bus; then any other
// mapped, coherent type. Where all memory is one (a CPU device, most
// integrated GPUs) the first choice is the first mapped, coherent type.
std::vector<uint32_t> memoryTypeCandidates(const VkPhysicalDeviceMemoryProperties& memory,
                                           uint32_t allowedTypes, VkDeviceSize size,
                                           StorageMode mode);

// Allocates memory of one type; a failure says why.
using AllocateMemoryType = std::function<Result<OwnedMemory>(uint32_t type)>;

// The first candidate `allocate` succeeds with, in order: a full heap falls
// back to the next choice instead of leaving the resource without memory.
// The last failure's reason when none succeeds.
Result<OwnedMemory> allocateFirst(const std::vector<uint32_t>& candidates,
                                  const AllocateMemoryType& allocate);

}  // namespace ostvale::gpu
