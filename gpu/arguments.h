#pragma once

#include <cstdint>

namespace ostvale::gpu {

// How buffers, inline bytes, textures, samplers and the grid reach a shader.
// Shaders never write these numbers themselves: they declare their
// arguments with the macros of shaders/arguments.glsl, which says the same
// numbers once for the GLSL side (a test checks that both sides agree).
//
// Argument index i (0 to 13) of a kernel or shader is one of:
//  - descriptor binding i, a storage buffer (BUFFER, LARGE_BUFFER): set with
//    setBuffer;
//  - descriptor binding i, a uniform block read from the command buffer's
//    upload area (BYTES): set with setBytes, any length up to 4 KiB;
//  - push-constant slot i, a value of up to 8 bytes at byte 8 * i (VALUE):
//    set with setBytes.
// The layer reads the compiled shader to know which, so a caller binds by
// index exactly as the shader declares it. The vertex and fragment stages of
// a render pipeline share one argument table.
inline constexpr uint32_t kArgumentIndexCount = 14;
inline constexpr uint32_t kValueSlotBytes = 8;
inline constexpr uint32_t kPushBlockBytes = 128;
// The layer's own part of the push-constant block: the grid's size in
// threads (uvec3).
inline constexpr uint32_t kGridOffset = 112;
inline constexpr uint32_t kMaxInlineBytes = 4096;

// Texture index i is binding 16 + i (sampled or written, as the shader
// declares it); sampler index i is binding 24 + i.
inline constexpr uint32_t kTextureBinding = 16;
inline constexpr uint32_t kTextureIndexCount = 8;
inline constexpr uint32_t kSamplerBinding = 24;
inline constexpr uint32_t kSamplerIndexCount = 4;

// Specialisation constants the layer sets on every compute pipeline.
enum SpecializationId : uint32_t {
  kThreadgroupWidth = 0,  // threads per threadgroup in x, y and z
  kThreadgroupHeight = 1,
  kThreadgroupDepth = 2,
  kWholeThreadgroups = 3,  // the grid is whole threadgroups: no bounds check
  kWindowBytes = 4,        // bytes of one window of a LARGE_BUFFER
  kWindowCount = 5,        // windows of every LARGE_BUFFER
  kFoldWidthId = 6,        // threadgroups per row of a folded grid
};

// Devices cap a dispatch at 65,535 threadgroups per dimension. A longer
// one-dimensional grid is folded into rows of this many threadgroups, and
// shaders/grid.glsl unfolds it.
inline constexpr uint32_t kFoldWidth = 32768;

// A storage buffer descriptor reaches at most the device's storage-buffer
// range (128 MiB on lavapipe). A LARGE_BUFFER argument is an array of
// descriptors over consecutive windows of the buffer, so one dispatch reaches
// all of it: as many as the longest buffer needs, at most this many, and few
// enough that two fit the device's per-stage limit (Device::windowCount; 14
// windows, 1.75 GiB, on lavapipe).
inline constexpr uint32_t kMaxWindows = 16;

}  // namespace ostvale::gpu
