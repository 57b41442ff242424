#pragma once

// The acceleration structure of the ray-traced scenes: a bounding-volume
// hierarchy over triangles, built once on the CPU and traversed by the
// kernels in shaders/bvh_traversal.glsl, which reads the packed form below.

#include <array>
#include <cstdint>
#include <vector>

#include "render/vector_math.h"

namespace ostvale::render {

// The packed structure, one array of 16-byte elements (floats, with the
// integer fields stored bit for bit):
//   element 0                 node count, first triangle element, triangle count, 0
//   elements 1 + 2n, 2 + 2n   node n: (min xyz, first), (max xyz, count); an inner
//                             node has count 0 and children `first` and first + 1
//   elements t + 3k ...       triangle k in tree order: (a xyz, original primitive
//                             number), (b - a, 0), (c - a, 0), t the first triangle element
struct BVH {
  std::vector<std::array<float, 4>> elements;
  uint32_t nodeCount = 0;
  uint32_t triangleCount = 0;
  uint32_t depth = 0;  // levels below the root; the traversal's stack holds this many
};

// Most levels the traversal's stack holds (shaders/bvh_traversal.glsl).
inline constexpr uint32_t kBVHMaxDepth = 64;

// Builds the hierarchy over the triangles given by `indices` (three per
// triangle) into `vertices`, splitting by the surface-area heuristic. The
// primitive number of a triangle is its position in `indices` / 3. Empty
// for no triangles.
BVH buildBVH(const std::vector<Float3>& vertices, const std::vector<uint32_t>& indices);

}  // namespace ostvale::render
