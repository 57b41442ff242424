#pragma once

#include <cstdint>

namespace ostvale::gpu {

// How buffers, inline bytes and the grid reach a shader.
//
// Every pipeline has one push-constant block of 128 bytes (the least any
// device offers). Argument index i starts at byte 8 * i: a buffer bound at i
// puts its 64-bit device address there, inline bytes set at i are copied from
// there on and may run into the following slots. Addresses rather than
// descriptors let a shader reach buffers beyond the storage-buffer range.
// The vertex and fragment stages of a render pipeline share the one block.
inline constexpr uint32_t kArgumentBlockBytes = 128;
inline constexpr uint32_t kArgumentSlotBytes = 8;
// The layer writes a dispatch's thread count at byte 120, so the last index
// a caller may use is 14.
inline constexpr uint32_t kThreadsPerGridOffset = 120;
inline constexpr uint32_t kArgumentIndexCount = kThreadsPerGridOffset / kArgumentSlotBytes;

// Textures and samplers go through push descriptors of one fixed layout:
// texture index i is binding i when it is read (sampled image) and binding
// 8 + i when it is written (storage image); sampler index i is binding 16 + i.
inline constexpr uint32_t kTextureIndexCount = 8;
inline constexpr uint32_t kStorageTextureBinding = 8;
inline constexpr uint32_t kSamplerBinding = 16;
inline constexpr uint32_t kSamplerIndexCount = 4;

// Devices cap a dispatch at 65,535 groups per dimension. Longer grids are
// folded into rows of this many groups; shaders/grid.glsl unfolds them.
inline constexpr uint32_t kFoldWidth = 32768;

}  // namespace ostvale::gpu
