// How a kernel or shader declares and reads its arguments. Every function
// reaches its buffers, inline bytes, textures and samplers only through the
// macros below; the layer reads the compiled function to know what each
// argument index is (gpu/arguments.h says the same numbers for the C++ side).
//
// Argument index i (0 to 13) is exactly one of:
//
//   BUFFER(i, access, type, name)
//       A storage buffer set with setBuffer(buffer, offset, i); read and
//       written as name[n]. `access` is readonly, writeonly or empty. It
//       reaches the device's storage range past the offset (128 MiB on
//       lavapipe); binding a longer buffer fails the command buffer.
//
//   LARGE_BUFFER(i, access, type, bytesPerElement, name)
//       A storage buffer of any length the device allocates, bound as
//       consecutive windows of the storage range in one dispatch; read and
//       written as ELEMENT(name, n), n a plain variable or expression
//       without side effects. bytesPerElement is the size of `type` (16 for
//       vec4) and must divide the window.
//
//   BYTES(i, Type, name)
//       Inline bytes set with setBytes(bytes, length, i), up to 4 KiB, read
//       from the command buffer's upload area as the value `name` of `Type`
//       (a struct or any type, scalar layout: C's packing). The caller's
//       length must cover the type.
//
//   VALUE(i, type, name)
//       Inline bytes of at most 8 bytes (uint, float, uvec2, vec2, ...) set
//       with setBytes, read from the push-constant block as `name`. VALUEs go
//       between ARGUMENTS_BEGIN and ARGUMENTS_END in ascending index order;
//       a kernel that includes grid.glsl declares that block even with no
//       VALUE in it, because the grid's size travels there too.
//
// Texture index i and sampler index i (0 to 7 and 0 to 3) are separate:
//   TEXTURE(i, name)        a texture2D the shader samples (usage shaderRead)
//   WRITE_TEXTURE(i, name)  an image2D the shader writes with imageStore
//                           (usage shaderWrite; any colour format)
//   SAMPLER(i, name)        a sampler, combined as texture(sampler2D(t, s), uv)
//
// Example, a kernel of three arguments:
//   #include "grid.glsl"
//   #ifdef COMPUTE_scale
//   BUFFER(0, readonly, float, inputs)
//   BUFFER(1, writeonly, float, outputs)
//   ARGUMENTS_BEGIN
//   VALUE(2, float, factor)
//   ARGUMENTS_END
//   void main() {
//     if (outsideGrid()) return;
//     uint gid = threadPositionInGrid().x;
//     outputs[gid] = inputs[gid] * factor;
//   }
//   #endif
#ifndef OSTVALE_ARGUMENTS_GLSL
#define OSTVALE_ARGUMENTS_GLSL

#extension GL_EXT_scalar_block_layout : require

// Neighbouring threads may index different windows of a LARGE_BUFFER. Where
// the device supports it the index is marked non-uniform; lavapipe, which
// does not, loads per thread either way.
#ifdef DEVICE_NONUNIFORM_INDEXING
#extension GL_EXT_nonuniform_qualifier : require
#define WINDOW_INDEX(n) nonuniformEXT(n)
#else
#define WINDOW_INDEX(n) (n)
#endif

// Set by the layer for the device: the bytes of one window (a power of two)
// and the windows of every LARGE_BUFFER.
layout(constant_id = 4) const uint kWindowBytes = 134217728u;
layout(constant_id = 5) const uint kWindowCount = 1u;

#define BUFFER(index, access, type, name) \
  layout(set = 0, binding = (index), std430) access buffer name##_Argument { type name[]; };

#define LARGE_BUFFER(index, access, type, bytesPerElement, name)                            \
  layout(set = 0, binding = (index), std430) access buffer name##_Window { type elements[]; } \
      name##_windows[kWindowCount];                                                         \
  const uint name##_perWindow = kWindowBytes / (bytesPerElement);

#define ELEMENT(name, n) \
  name##_windows[WINDOW_INDEX((n) / name##_perWindow)].elements[(n) % name##_perWindow]

#define BYTES(index, Type, name) \
  layout(set = 0, binding = (index), scalar) uniform name##_Argument { Type name; };

#define TEXTURE(index, name) layout(set = 0, binding = 16 + (index)) uniform texture2D name;
#define WRITE_TEXTURE(index, name) \
  layout(set = 0, binding = 16 + (index)) uniform writeonly image2D name;
#define SAMPLER(index, name) layout(set = 0, binding = 24 + (index)) uniform sampler name;

#define ARGUMENTS_BEGIN layout(push_constant, std430) uniform Arguments {
#define VALUE(index, type, name) layout(offset = 8 * (index)) type name;
// The layer writes the grid's size in threads at byte 112.
#define ARGUMENTS_END \
  layout(offset = 112) uvec3 gridThreads_; \
  };

#endif
