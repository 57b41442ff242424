#version 460
// The two ray-traced scenes: a ground quad and a block of small cubes, one
// primary ray per pixel plus one reflection ray ("RT Reflections") or four
// shadow rays towards a moving area light ("RT Shadows").

#include "grid.glsl"
#include "bvh_traversal.glsl"

// 96 bytes.
struct RTRenderUniforms {
  vec4 cameraPosition;
  vec4 cameraRight;
  vec4 cameraUp;
  vec4 cameraForward;
  vec4 lightPosition;
  vec4 params;  // x: shader time
};

WRITE_TEXTURE(0, target)
BYTES(0, RTRenderUniforms, uniforms)
BUFFER(2, readonly, vec4, rtVertices)  // x, y, z and padding
BUFFER(3, readonly, uint, rtIndices)   // three per triangle
ARGUMENTS_BEGIN
ARGUMENTS_END

struct RTRay {
  vec3 origin;
  vec3 direction;
  float minDistance;
  float maxDistance;
};

vec3 rtTriangleNormal(uint primitive) {
  vec3 a = rtVertices[rtIndices[3u * primitive]].xyz;
  vec3 b = rtVertices[rtIndices[3u * primitive + 1u]].xyz;
  vec3 c = rtVertices[rtIndices[3u * primitive + 2u]].xyz;
  return normalize(cross(b - a, c - a));
}

vec3 rtSky(vec3 direction) {
  float h = clamp(direction.y * 0.5 + 0.5, 0.0, 1.0);
  return mix(vec3(0.012, 0.020, 0.050), vec3(0.20, 0.34, 0.58), h);
}

// fmod as the scenes define it: rounding the quotient toward zero, so
// negative odd sums give -1 (GLSL's mod rounds down).
float rtFmod(float x, float y) { return x - y * trunc(x / y); }

vec3 rtSurfaceColor(uint primitive, vec3 p, vec3 n) {
  if (primitive < 2u) {
    float checker = rtFmod(floor(0.7 * p.x) + floor(0.7 * p.z), 2.0);
    return mix(vec3(0.055, 0.065, 0.085), vec3(0.12, 0.14, 0.18), checker);
  }
  const vec3 palette[5] = vec3[](vec3(0.95, 0.34, 0.22), vec3(0.24, 0.78, 0.52),
                                 vec3(0.25, 0.55, 0.98), vec3(0.95, 0.70, 0.20),
                                 vec3(0.76, 0.40, 0.94));
  return palette[primitive % 5u];
}

RTRay rtCameraRay(uvec2 gid, uint width, uint height) {
  vec2 uv = (vec2(gid) + 0.5) / vec2(width, height);
  vec2 ndc = uv * 2.0 - 1.0;
  ndc.x *= float(width) / float(height);
  vec3 direction = normalize(uniforms.cameraForward.xyz + uniforms.cameraRight.xyz * ndc.x +
                             uniforms.cameraUp.xyz * ndc.y);
  return RTRay(uniforms.cameraPosition.xyz, direction, 0.001, 100.0);
}

// The checker's dark squares fall below zero (see rtSurfaceColor); colours
// are clamped at zero before the power, which is undefined below it.
vec3 rtToneMap(vec3 c) {
  c = max(c, vec3(0.0));
  c = c / (c + 1.0);
  return pow(c, vec3(1.0 / 2.2));
}

// The normal of a hit primitive, turned to face against the ray.
vec3 rtFacingNormal(uint primitive, vec3 direction) {
  vec3 n = rtTriangleNormal(primitive);
  return dot(n, direction) > 0.0 ? -n : n;
}

#ifdef COMPUTE_rtReflectionScene
void main() {
  if (outsideGrid()) return;
  uvec2 gid = threadPositionInGrid().xy;
  uvec2 size = threadsPerGrid().xy;
  RTRay ray = rtCameraRay(gid, size.x, size.y);
  RayHit hit = intersectClosest(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
  if (!hit.hit) {
    imageStore(target, ivec2(gid), vec4(rtToneMap(rtSky(ray.direction)), 1.0));
    return;
  }
  vec3 n = rtFacingNormal(hit.primitive, ray.direction);
  vec3 p = ray.origin + ray.direction * hit.distance;
  vec3 base = rtSurfaceColor(hit.primitive, p, n);
  vec3 key = normalize(vec3(0.45, 0.85, 0.30));
  vec3 color = base * (0.055 + 0.55 * max(dot(n, key), 0.0));

  vec3 reflected = normalize(reflect(ray.direction, n));
  RayHit bounce = intersectClosest(p + n * 0.002, reflected, 0.001, 100.0);
  vec3 reflectedColor = rtSky(reflected);
  if (bounce.hit) {
    vec3 rn = rtFacingNormal(bounce.primitive, reflected);
    vec3 rbase = rtSurfaceColor(bounce.primitive, p + n * 0.002 + reflected * bounce.distance, rn);
    reflectedColor = rbase * (0.07 + 0.65 * max(dot(rn, key), 0.0));
  }
  float fresnel = 0.18 + 0.58 * pow(1.0 - max(dot(n, -ray.direction), 0.0), 3.0);
  color += reflectedColor * fresnel;
  vec3 H = normalize(key + normalize(uniforms.cameraPosition.xyz - p));
  color += pow(max(dot(n, H), 0.0), 48.0) * 0.45;
  imageStore(target, ivec2(gid), vec4(rtToneMap(color), 1.0));
}
#endif

#ifdef COMPUTE_rtShadowScene
void main() {
  if (outsideGrid()) return;
  uvec2 gid = threadPositionInGrid().xy;
  uvec2 size = threadsPerGrid().xy;
  RTRay ray = rtCameraRay(gid, size.x, size.y);
  RayHit hit = intersectClosest(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
  if (!hit.hit) {
    imageStore(target, ivec2(gid), vec4(rtToneMap(rtSky(ray.direction)), 1.0));
    return;
  }
  vec3 n = rtFacingNormal(hit.primitive, ray.direction);
  vec3 p = ray.origin + ray.direction * hit.distance;
  vec3 base = rtSurfaceColor(hit.primitive, p, n);

  float t = uniforms.params.x;
  vec3 lightCenter = uniforms.lightPosition.xyz + vec3(sin(0.7 * t) * 1.8, 0.0, cos(0.7 * t) * 1.8);
  vec3 lit = vec3(0.035, 0.045, 0.065);
  const vec2 offsets[4] =
      vec2[](vec2(-0.30, -0.30), vec2(0.30, -0.10), vec2(-0.10, 0.30), vec2(0.25, 0.25));
  for (int i = 0; i < 4; ++i) {
    vec3 lightSample = lightCenter + vec3(offsets[i].x, 0.0, offsets[i].y);
    vec3 toLight = lightSample - p;
    float L = length(toLight);
    vec3 direction = toLight / max(L, 0.0001);
    RayHit blocker = intersectClosest(p + n * 0.002, direction, 0.002, L - 0.006);
    if (!blocker.hit) lit += base * max(dot(n, direction), 0.0) * (1.35 / (1.0 + 0.028 * L * L));
  }
  vec3 H = normalize(normalize(lightCenter - p) + normalize(uniforms.cameraPosition.xyz - p));
  lit += pow(max(dot(n, H), 0.0), 32.0) * 0.18;
  imageStore(target, ivec2(gid), vec4(rtToneMap(lit), 1.0));
}
#endif
