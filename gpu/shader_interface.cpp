/*
 * Reads a compiled SPIR-V module into a Parsed record of capabilities, type declarations,
 * constants, decorations, variables and a fixed local size, then turns that record into a
 * ShaderInterface. parse walks the instruction stream once and keeps only what later steps look up
 * by id. typeOf and sizeOf resolve type ids and byte sizes from those maps. reflectShader sorts
 * each variable by storage class into bindings, push-constant members or shared memory.
 * missingFeature is separate: it checks a capability list, such as ShaderInterface::capabilities,
 * against the features a device enabled.
 */
#include "gpu/shader_interface.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace ostvale::gpu {
namespace {

// The SPIR-V opcodes, decorations and storage classes this file reads.
namespace op {
constexpr uint32_t kCapability = 17, kEntryPoint = 15, kExecutionMode = 16, kExecutionModeId = 331,
                   kDecorate = 71, kMemberDecorate = 72, kTypeBool = 20, kTypeInt = 21,
                   kTypeFloat = 22, kTypeVector = 23, kTypeMatrix = 24, kTypeImage = 25,
                   kTypeSampler = 26, kTypeSampledImage = 27, kTypeArray = 28,
                   kTypeRuntimeArray = 29, kTypeStruct = 30, kTypePointer = 32, kConstant = 43,
                   kSpecConstant = 50, kVariable = 59;
}  // namespace op
namespace decoration {
constexpr uint32_t kSpecId = 1, kArrayStride = 6, kMatrixStride = 7, kBinding = 33,
                   kDescriptorSet = 34, kOffset = 35;
}
namespace storage {
constexpr uint32_t kUniformConstant = 0, kUniform = 2, kWorkgroup = 4, kPushConstant = 9,
                   kStorageBuffer = 12;
}
// The execution mode whose three operands after the mode are the local-size dimensions.
constexpr uint32_t kLocalSize = 17;

// One type declaration with its result id removed, so operands[0] is the first word after that id.
struct Instruction {
  uint32_t opcode;
  std::vector<uint32_t> operands;
};

// Everything parse keeps. A later decoration or constant of the same id and kind overwrites an
// earlier one in these maps, while capabilities keeps duplicates.
struct Parsed {
  std::vector<uint32_t> capabilities;
  std::map<uint32_t, Instruction> types;  // by result id
  // Constant and spec-constant ids map to their first value word only. Array lengths are read from
  // here.
  std::map<uint32_t, uint32_t> constants;
  std::map<uint32_t, uint32_t> specIds;  // spec constant id -> SpecId
  // Keyed by the decorated id: variables for sets and bindings, array types for strides.
  std::map<uint32_t, uint32_t> sets, bindings, arrayStrides;
  // Keyed by (struct type id, member index).
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> offsets, matrixStrides;
  struct Variable {
    // In the order of the OpVariable operands: pointer type, result id, storage class.
    uint32_t pointerType, id, storageClass;
  };
  std::vector<Variable> variables;
  // Set only by a LocalSize execution mode that carries all three dimensions.
  std::optional<std::array<uint32_t, 3>> localSize;
};

// Fails only on a bad header or a bad word count. Decorations, constants and variables too short
// for what is read are skipped, as are opcodes not listed.
Result<Parsed> parse(const std::vector<uint32_t>& words) {
  constexpr uint32_t kMagic = 0x07230203;
  if (words.size() < 5 || words[0] != kMagic) return Error{"the function is not SPIR-V"};
  Parsed p;
  // Instructions start after the five header words. Each first word holds the opcode in its low 16
  // bits and the word count, itself included, in its high 16 bits: 0x00040047 is opcode 71
  // (kDecorate) with three operand words.
  for (size_t i = 5; i < words.size();) {
    uint32_t opcode = words[i] & 0xffff;
    uint32_t count = words[i] >> 16;
    // A zero count would never advance i, so it is refused along with one that runs past the end.
    if (count == 0 || i + count > words.size()) return Error{"the function's SPIR-V is truncated"};
    // w holds the operands only, without the opcode word.
    std::vector<uint32_t> w(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            words.begin() + static_cast<std::ptrdiff_t>(i + count));
    i += count;
    switch (opcode) {
      case op::kCapability:
        p.capabilities.push_back(w[0]);
        break;
      case op::kExecutionMode:
        if (w.size() >= 5 && w[1] == kLocalSize) p.localSize = std::array{w[2], w[3], w[4]};
        break;
      case op::kDecorate:
        if (w.size() < 3) break;
        if (w[1] == decoration::kDescriptorSet) p.sets[w[0]] = w[2];
        if (w[1] == decoration::kBinding) p.bindings[w[0]] = w[2];
        if (w[1] == decoration::kSpecId) p.specIds[w[0]] = w[2];
        if (w[1] == decoration::kArrayStride) p.arrayStrides[w[0]] = w[2];
        break;
      case op::kMemberDecorate:
        if (w.size() < 4) break;
        if (w[2] == decoration::kOffset) p.offsets[{w[0], w[1]}] = w[3];
        if (w[2] == decoration::kMatrixStride) p.matrixStrides[{w[0], w[1]}] = w[3];
        break;
      case op::kConstant:
      case op::kSpecConstant:
        // w[0] is the result type and w[1] the result id, so each constant is keyed by its own id.
        if (w.size() >= 3) p.constants[w[1]] = w[2];
        break;
      case op::kVariable:
        if (w.size() >= 3) p.variables.push_back({w[0], w[1], w[2]});
        break;
      default:
        // Type declarations from kTypeBool through kTypePointer are keyed by result id.
        if (opcode >= op::kTypeBool && opcode <= op::kTypePointer && !w.empty())
          p.types[w[0]] = Instruction{opcode, std::vector<uint32_t>(w.begin() + 1, w.end())};
    }
  }
  return p;
}

// Returns null for ids with no kept type declaration. Callers treat that as a skipped variable or
// a size of 0.
const Instruction* typeOf(const Parsed& p, uint32_t id) {
  auto found = p.types.find(id);
  return found == p.types.end() ? nullptr : &found->second;
}

// Bytes a value of type `id` occupies in a block, as laid out by the
// decorations glslang writes (array and matrix strides, member offsets).
uint32_t sizeOf(const Parsed& p, uint32_t id, uint32_t matrixStride = 0) {
  const Instruction* t = typeOf(p, id);
  if (!t) return 0;
  const auto& o = t->operands;
  switch (t->opcode) {
    case op::kTypeBool:
      return 4;
    case op::kTypeInt:
    case op::kTypeFloat:
      // Converts the width from bits to bytes: a 32-bit float is 4.
      return o[0] / 8;
    case op::kTypeVector:
      // Component count times component size: three floats give 3 * 4 = 12.
      return o[1] * sizeOf(p, o[0]);
    case op::kTypeMatrix:
      // Column count times the member's MatrixStride when its struct gives one, else times the
      // column size. Four columns with stride 16 take 64 bytes.
      return o[1] * (matrixStride ? matrixStride : sizeOf(p, o[0]));
    case op::kTypeArray: {
      auto stride = p.arrayStrides.find(id);
      auto length = p.constants.find(o[1]);
      // A length that is not a known constant gives size 0.
      if (length == p.constants.end()) return 0;
      // An ArrayStride decoration wins over the element's own size. Eight elements with stride 16
      // take 128 bytes even if each is 12.
      uint32_t each = stride != p.arrayStrides.end() ? stride->second : sizeOf(p, o[0]);
      return length->second * each;
    }
    case op::kTypeStruct: {
      // The furthest member end, not a sum: 12 bytes at offset 0 and 4 bytes at offset 16 give
      // max(12, 20) = 20. A member without an Offset counts from 0.
      uint32_t end = 0;
      for (uint32_t m = 0; m < o.size(); ++m) {
        auto offset = p.offsets.find({id, m});
        auto stride = p.matrixStrides.find({id, m});
        uint32_t size = sizeOf(p, o[m], stride == p.matrixStrides.end() ? 0 : stride->second);
        end = std::max(end, (offset == p.offsets.end() ? 0 : offset->second) + size);
      }
      return end;
    }
    // Pointers, images, samplers and runtime arrays give 0.
    default:
      return 0;
  }
}

}  // namespace

// The first variable in module order that fails ends the call with its reason, and the bindings
// collected so far are dropped.
Result<ShaderInterface> reflectShader(const std::vector<uint32_t>& spirv) {
  auto parsed = parse(spirv);
  if (!parsed) return Error{parsed.error()};
  const Parsed& p = *parsed;
  ShaderInterface result;
  result.capabilities = p.capabilities;
  result.fixedThreadgroup = p.localSize;

  for (const auto& variable : p.variables) {
    const Instruction* pointer = typeOf(p, variable.pointerType);
    if (!pointer || pointer->opcode != op::kTypePointer) continue;
    // operands[0] of a pointer type is its storage class, and operands[1] is its pointee.
    uint32_t pointee = pointer->operands[1];
    if (variable.storageClass == storage::kWorkgroup) {
      // The sizes of all Workgroup variables are summed: shared arrays of 64 and 128 bytes give
      // 192.
      result.threadgroupMemoryBytes += sizeOf(p, pointee);
      continue;
    }
    if (variable.storageClass == storage::kPushConstant) {
      const Instruction* block = typeOf(p, pointee);
      if (!block || block->opcode != op::kTypeStruct) continue;
      // Adds one PushMember per block member in declaration order, each sized with that member's
      // own MatrixStride.
      for (uint32_t m = 0; m < block->operands.size(); ++m) {
        auto offset = p.offsets.find({pointee, m});
        auto stride = p.matrixStrides.find({pointee, m});
        result.pushMembers.push_back(PushMember{
            offset == p.offsets.end() ? 0 : offset->second,
            sizeOf(p, block->operands[m], stride == p.matrixStrides.end() ? 0 : stride->second)});
      }
      continue;
    }
    if (variable.storageClass != storage::kUniformConstant &&
        variable.storageClass != storage::kUniform &&
        variable.storageClass != storage::kStorageBuffer)
      continue;
    auto binding = p.bindings.find(variable.id);
    // A variable with no Binding decoration is not reported.
    if (binding == p.bindings.end()) continue;
    auto set = p.sets.find(variable.id);
    // A variable without a DescriptorSet decoration counts as set 0.
    if (set != p.sets.end() && set->second != 0)
      return Error{"binding " + std::to_string(binding->second) + " is in descriptor set " +
                   std::to_string(set->second) + "; the layer binds set 0 only"};

    ShaderBinding b;
    b.binding = binding->second;
    uint32_t element = pointee;
    // A fixed-length array becomes one binding whose count is its length. When that length is a
    // specialisation constant, countSpec records its SpecId, and count keeps the default value
    // written in the module.
    if (const Instruction* t = typeOf(p, element); t && t->opcode == op::kTypeArray) {
      auto length = p.constants.find(t->operands[1]);
      if (length == p.constants.end())
        return Error{"binding " + std::to_string(b.binding) + " has an array length the layer " +
                     "cannot read"};
      b.count = length->second;
      if (auto spec = p.specIds.find(t->operands[1]); spec != p.specIds.end())
        b.countSpec = spec->second;
      element = t->operands[0];
    } else if (t && t->opcode == op::kTypeRuntimeArray) {
      return Error{"binding " + std::to_string(b.binding) + " is an array of unknown length"};
    }
    const Instruction* t = typeOf(p, element);
    // An element type that parse did not keep is skipped without an error.
    if (!t) continue;
    if (variable.storageClass == storage::kStorageBuffer) {
      b.kind = BindingKind::storageBuffer;
    } else if (variable.storageClass == storage::kUniform) {
      b.kind = BindingKind::uniformBlock;
      b.bytes = sizeOf(p, element);
    } else if (t->opcode == op::kTypeImage) {
      constexpr uint32_t kSampledOperand = 5;  // 1: sampled, 2: storage
      b.kind = t->operands[kSampledOperand] == 2 ? BindingKind::storageTexture
                                                 : BindingKind::sampledTexture;
    } else if (t->opcode == op::kTypeSampler) {
      b.kind = BindingKind::sampler;
    } else {
      return Error{"binding " + std::to_string(b.binding) +
                   " is a combined image sampler; declare TEXTURE and SAMPLER separately"};
    }
    result.bindings.push_back(b);
  }
  // The sort makes bindings ascending, as ShaderInterface documents, whatever order the module
  // declared them in.
  std::sort(result.bindings.begin(), result.bindings.end(),
            [](const ShaderBinding& a, const ShaderBinding& b) { return a.binding < b.binding; });
  return result;
}

namespace {

// One row of kNeeds. When feature is set, it names the ShaderFeatures flag the capability needs;
// otherwise subgroupBit must be set in subgroupOperations.
struct CapabilityNeed {
  uint32_t capability;
  const char* name;
  bool ShaderFeatures::*feature;  // null: a subgroup operation bit instead
  uint32_t subgroupBit;
};

// SPIR-V capabilities that Vulkan lets a device leave out, with the feature
// each needs. Capabilities not listed are part of every Vulkan 1.3 device.
constexpr CapabilityNeed kNeeds[] = {
    {9, "Float16 (shaderFloat16)", &ShaderFeatures::float16, 0},
    {10, "Float64 (shaderFloat64)", &ShaderFeatures::float64, 0},
    {11, "Int64 (shaderInt64)", &ShaderFeatures::int64, 0},
    {22, "Int16 (shaderInt16)", &ShaderFeatures::int16, 0},
    {39, "Int8 (shaderInt8)", &ShaderFeatures::int8, 0},
    {4433, "StorageBuffer16BitAccess", &ShaderFeatures::storageBuffer16BitAccess, 0},
    {4434, "UniformAndStorageBuffer16BitAccess",
     &ShaderFeatures::uniformAndStorageBuffer16BitAccess, 0},
    {4435, "StoragePushConstant16", &ShaderFeatures::storagePushConstant16, 0},
    {4448, "StorageBuffer8BitAccess", &ShaderFeatures::storageBuffer8BitAccess, 0},
    {4449, "UniformAndStorageBuffer8BitAccess", &ShaderFeatures::uniformAndStorageBuffer8BitAccess,
     0},
    {4450, "StoragePushConstant8", &ShaderFeatures::storagePushConstant8, 0},
    {55, "StorageImageReadWithoutFormat", &ShaderFeatures::storageImageReadWithoutFormat, 0},
    {56, "StorageImageWriteWithoutFormat", &ShaderFeatures::storageImageWriteWithoutFormat, 0},
    {30, "StorageBufferArrayDynamicIndexing", &ShaderFeatures::storageBufferArrayDynamicIndexing,
     0},
    {5308, "StorageBufferArrayNonUniformIndexing",
     &ShaderFeatures::storageBufferArrayNonUniformIndexing, 0},
    {61, "GroupNonUniform (subgroup basic)", nullptr, 0x1},
    {62, "GroupNonUniformVote", nullptr, 0x2},
    {63, "GroupNonUniformArithmetic", nullptr, 0x4},
    {64, "GroupNonUniformBallot", nullptr, 0x8},
    {65, "GroupNonUniformShuffle", nullptr, 0x10},
    {66, "GroupNonUniformShuffleRelative", nullptr, 0x20},
    {67, "GroupNonUniformClustered", nullptr, 0x40},
    {68, "GroupNonUniformQuad", nullptr, 0x80},
};

}  // namespace

std::optional<std::string> missingFeature(const std::vector<uint32_t>& capabilities,
                                          const ShaderFeatures& enabled) {
  // Checks capabilities in the given order and returns the first unmet one. A capability with no
  // row in kNeeds passes. For example, capabilities 9 and 61 with float16 enabled and
  // subgroupOperations 0 yield the GroupNonUniform name.
  for (uint32_t capability : capabilities) {
    for (const CapabilityNeed& need : kNeeds) {
      if (need.capability != capability) continue;
      bool ok = need.feature ? enabled.*need.feature
                             : (enabled.subgroupOperations & need.subgroupBit) != 0;
      if (!ok) return std::string(need.name);
    }
  }
  return std::nullopt;
}

}  // namespace ostvale::gpu
