#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/result.h"

namespace ostvale::gpu {

// What a compiled function reads, found in its SPIR-V: the layer builds each
// pipeline's descriptor layout from it and checks every dispatch and draw
// against it, so a caller's binding that does not match the shader fails
// with a reason instead of reading the wrong memory.
enum class BindingKind { storageBuffer, uniformBlock, sampledTexture, storageTexture, sampler };

struct ShaderBinding {
  uint32_t binding = 0;
  BindingKind kind = BindingKind::storageBuffer;
  uint32_t count = 1;                 // descriptors in the binding (array length)
  std::optional<uint32_t> countSpec;  // the specialisation constant that sets `count`
  uint32_t bytes = 0;                 // declared size of a uniform block
};

struct PushMember {
  uint32_t offset = 0;
  uint32_t bytes = 0;
};

struct ShaderInterface {
  std::vector<uint32_t> capabilities;
  std::vector<ShaderBinding> bindings;  // ascending by binding
  std::vector<PushMember> pushMembers;  // members of the push-constant block
  // The threadgroup size written in the shader; absent when the layer sets
  // it through specialisation constants.
  std::optional<std::array<uint32_t, 3>> fixedThreadgroup;
  uint32_t threadgroupMemoryBytes = 0;  // shared variables of a compute function
};

Result<ShaderInterface> reflectShader(const std::vector<uint32_t>& spirv);

// The features a device enabled that SPIR-V capabilities depend on.
struct ShaderFeatures {
  bool float16 = false;
  bool float64 = false;
  bool int8 = false;
  bool int16 = false;
  bool int64 = false;
  bool storageBuffer8BitAccess = false;
  bool uniformAndStorageBuffer8BitAccess = false;
  bool storagePushConstant8 = false;
  bool storageBuffer16BitAccess = false;
  bool uniformAndStorageBuffer16BitAccess = false;
  bool storagePushConstant16 = false;
  bool storageImageWriteWithoutFormat = false;
  bool storageImageReadWithoutFormat = false;
  bool storageBufferArrayDynamicIndexing = false;
  bool storageBufferArrayNonUniformIndexing = false;
  uint32_t subgroupOperations = 0;  // VkSubgroupFeatureFlags of the stages used
};

// The first capability the function declares that the device did not
// enable, named with the feature it needs; nothing when all are enabled.
std::optional<std::string> missingFeature(const std::vector<uint32_t>& capabilities,
                                          const ShaderFeatures& enabled);

}  // namespace ostvale::gpu
