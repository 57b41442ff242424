// Closest-hit ray queries against the bounding-volume hierarchy that
// render/bvh.h builds on the CPU. A kernel that traces includes this file;
// the structure is its argument 1:
//
//   RayHit hit = intersectClosest(origin, direction, minDistance, maxDistance);
//   hit.hit, hit.distance (along `direction`), hit.primitive (the triangle's
//   number in the geometry's index list)
//
// Every triangle is opaque and two-sided. A hit counts when its distance lies
// in [minDistance, maxDistance]; a ray whose maximum lies below its minimum
// misses.
#ifndef OSTVALE_BVH_TRAVERSAL_GLSL
#define OSTVALE_BVH_TRAVERSAL_GLSL

#include "arguments.glsl"

// Element 0: node count, first triangle element, triangle count. Node n:
// elements 1 + 2n (min, first) and 2 + 2n (max, count). Triangle k: three
// elements from the first triangle element + 3k: (a, primitive), (b - a),
// (c - a). Integers are stored bit for bit.
BUFFER(1, readonly, vec4, accelerationStructure)

struct RayHit {
  bool hit;
  float distance;
  uint primitive;
};

// The builder keeps the tree this shallow, so the stack never overflows.
const int kBVHStackSize = 64;
const float kBVHMiss = 3.0e38;

// Where the ray enters the node's box within [minDistance, maxDistance];
// kBVHMiss when it does not.
float bvhBoxEntry(uint node, vec3 origin, vec3 inverseDirection, float minDistance,
                  float maxDistance) {
  vec3 lo = accelerationStructure[1u + 2u * node].xyz;
  vec3 hi = accelerationStructure[2u + 2u * node].xyz;
  vec3 t0 = (lo - origin) * inverseDirection;
  vec3 t1 = (hi - origin) * inverseDirection;
  vec3 near = min(t0, t1);
  vec3 far = max(t0, t1);
  float enter = max(max(near.x, near.y), max(near.z, minDistance));
  float exit = min(min(far.x, far.y), min(far.z, maxDistance));
  return enter <= exit ? enter : kBVHMiss;
}

RayHit intersectClosest(vec3 origin, vec3 direction, float minDistance, float maxDistance) {
  RayHit result = RayHit(false, maxDistance, 0u);
  if (!(maxDistance >= minDistance)) return result;
  // A zero component would make 0 x infinity in the slab test; a tiny one
  // gives the same answer without it.
  vec3 safe = mix(direction, vec3(1.0e-20), lessThan(abs(direction), vec3(1.0e-20)));
  vec3 inverseDirection = 1.0 / safe;
  const uint firstTriangle = floatBitsToUint(accelerationStructure[0].y);
  float closest = maxDistance;

  uint stackNode[kBVHStackSize];
  float stackEntry[kBVHStackSize];
  int depth = 0;
  uint node = 0u;
  if (bvhBoxEntry(0u, origin, inverseDirection, minDistance, closest) == kBVHMiss) return result;
  for (;;) {
    uint first = floatBitsToUint(accelerationStructure[1u + 2u * node].w);
    uint count = floatBitsToUint(accelerationStructure[2u + 2u * node].w);
    if (count == 0u) {
      float left = bvhBoxEntry(first, origin, inverseDirection, minDistance, closest);
      float right = bvhBoxEntry(first + 1u, origin, inverseDirection, minDistance, closest);
      if (left != kBVHMiss || right != kBVHMiss) {
        // The nearer child next, the other kept with its entry distance.
        bool leftFirst = left <= right;
        node = leftFirst ? first : first + 1u;
        float other = leftFirst ? right : left;
        if (other != kBVHMiss) {
          stackNode[depth] = leftFirst ? first + 1u : first;
          stackEntry[depth] = other;
          ++depth;
        }
        continue;
      }
    } else {
      for (uint k = 0u; k < count; ++k) {
        uint e = firstTriangle + 3u * (first + k);
        vec4 a = accelerationStructure[e];
        vec3 edge1 = accelerationStructure[e + 1u].xyz;
        vec3 edge2 = accelerationStructure[e + 2u].xyz;
        vec3 p = cross(direction, edge2);
        float determinant = dot(edge1, p);
        if (determinant == 0.0) continue;  // the ray runs in the triangle's plane
        float inverse = 1.0 / determinant;
        vec3 s = origin - a.xyz;
        float u = dot(s, p) * inverse;
        vec3 q = cross(s, edge1);
        float v = dot(direction, q) * inverse;
        float t = dot(edge2, q) * inverse;
        if (u >= 0.0 && v >= 0.0 && u + v <= 1.0 && t >= minDistance && t <= closest) {
          closest = t;
          result = RayHit(true, t, floatBitsToUint(a.w));
        }
      }
    }
    // Next: the nearest deferred node the ray can still reach before its closest hit.
    bool more = false;
    while (depth > 0) {
      --depth;
      if (stackEntry[depth] <= closest) {
        node = stackNode[depth];
        more = true;
        break;
      }
    }
    if (!more) break;
  }
  return result;
}

#endif
