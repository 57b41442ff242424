#version 460
// The four rasterised scenes of the frame-rate phase. Each scene stresses one
// part of the GPU: "Instancing" vertex throughput with a costly material,
// "Overdraw" blended fragment work, "Lighting" per-pixel point lights and
// "Particles" additive blending of many small sprites.

#include "arguments.glsl"

// 80 bytes, passed inline with every draw encoder.
struct FPSUniforms {
  mat4 viewProjection;
  float time;  // frame number x 0.016
  float pad0;
  float pad1;
  float pad2;
};

// 80 bytes: the model matrix column by column, then the colour.
struct FPSInstance {
  mat4 model;
  vec4 color;
};

// 32 bytes: centre and half size, then the colour.
struct FPSParticle {
  vec4 posSize;
  vec4 color;
};

// The six corners of a screen-covering or sprite quad, two triangles.
const vec2 kQuadCorners[6] =
    vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));

// smoothstep as the scenes define it, also for falling edges (e0 > e1),
// which GLSL's own leaves undefined.
float fpsSmoothstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// atan2 with atan2(0, 0) = 0, which GLSL's atan(y, x) leaves undefined.
float fpsAtan2(float y, float x) { return (x == 0.0 && y == 0.0) ? 0.0 : atan(y, x); }

#ifdef VERTEX_fpsCubeVertex
BUFFER(0, readonly, float, vertices)  // position xyz, normal xyz: 24 bytes per vertex
BUFFER(1, readonly, FPSInstance, instances)
BYTES(2, FPSUniforms, uniforms)
layout(location = 0) out vec3 normal;
layout(location = 1) out vec3 world;
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 color;
void main() {
  uint v = uint(gl_VertexIndex) * 6u;
  uint instance = uint(gl_InstanceIndex);
  vec3 position = vec3(vertices[v], vertices[v + 1u], vertices[v + 2u]);
  vec3 faceNormal = vec3(vertices[v + 3u], vertices[v + 4u], vertices[v + 5u]);
  float angle = uniforms.time * (0.35 + float(instance % 9u) * 0.03);
  float s = sin(angle);
  float c = cos(angle);
  mat4 rot = mat4(vec4(c, 0, -s, 0), vec4(0, 1, 0, 0), vec4(s, 0, c, 0), vec4(0, 0, 0, 1));
  world = (instances[instance].model * rot * vec4(position, 1.0)).xyz;
  gl_Position = uniforms.viewProjection * vec4(world, 1.0);
  normal = (rot * vec4(faceNormal, 0.0)).xyz;
  uv = vec2(0.0);
  color = instances[instance].color;
}
#endif

#ifdef FRAGMENT_fpsCubeFragment
BYTES(2, FPSUniforms, uniforms)
layout(location = 0) in vec3 normal;
layout(location = 3) in vec4 color;
layout(location = 0) out vec4 target;
// Eight extra specular lobes make the material heavy enough that the scene
// is not only a vertex-throughput test.
void main() {
  vec3 n = normalize(normal);
  vec3 V = normalize(vec3(0.35, 0.42, 1.0));
  vec3 L = normalize(vec3(0.4, 0.9, 0.6));
  float diff = max(dot(n, L), 0.0);
  float rim = pow(1.0 - max(dot(n, V), 0.0), 3.0);
  vec3 rgb = color.rgb;
  vec3 c = rgb * (0.045 + 0.82 * diff);
  for (int i = 1; i <= 8; ++i) {
    float f = float(i);
    vec3 lobe = normalize(n + vec3(sin(2.1 * f + uniforms.time), cos(1.3 * f), sin(f)) * 0.20);
    float sheen = pow(max(dot(lobe, L), 0.0), 8.0 + 2.0 * f);
    c += rgb * sheen * (0.035 + 0.012 * f);
  }
  c += rim * vec3(0.10, 0.16, 0.24);
  target = vec4(c, 1.0);
}
#endif

#ifdef FRAGMENT_fpsLitFragment
BYTES(2, FPSUniforms, uniforms)
layout(location = 0) in vec3 normal;
layout(location = 1) in vec3 world;
layout(location = 3) in vec4 color;
layout(location = 0) out vec4 target;
// 32 moving point lights with inverse-square falloff, enough work to keep
// the scene bound by the GPU at 1080p.
void main() {
  vec3 n = normalize(normal);
  vec3 rgb = color.rgb;
  vec3 c = rgb * 0.018;
  float time = uniforms.time;
  for (int i = 0; i < 32; ++i) {
    float f = float(i);
    vec3 P = vec3(sin(1.7 * f + 0.2 * time) * 5.2, cos(2.3 * f) * 3.6,
                  sin(0.9 * f + 0.3 * time) * 5.2 - 2.0);
    vec3 d = P - world;
    float dist2 = max(dot(d, d), 0.18);
    float ndl = max(dot(n, normalize(d)), 0.0);
    c += rgb * ndl * (1.25 / dist2);
    c += rgb * pow(ndl, 14.0) * (0.12 / max(dist2, 0.6));
  }
  vec3 H = normalize(normalize(vec3(0.35, 0.90, 0.45)) + vec3(0, 0, 1));
  c += vec3(pow(max(dot(n, H), 0.0), 64.0) * 0.22);
  target = vec4(c, 1.0);
}
#endif

#ifdef VERTEX_fpsOverdrawVertex
BYTES(1, FPSUniforms, uniforms)
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 color;
void main() {
  vec2 q = kQuadCorners[gl_VertexIndex];
  float f = float(gl_InstanceIndex);
  gl_Position = vec4(q, 0.0, 1.0);
  uv = q * 0.5 + 0.5;
  color = vec4(0.5 + 0.5 * sin(1.3 * f + uniforms.time), 0.5 + 0.5 * sin(2.1 * f + 1.0),
               0.5 + 0.5 * sin(0.7 * f + 2.0), 0.10);
}
#endif

#ifdef FRAGMENT_fpsOverdrawFragment
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 color;
layout(location = 0) out vec4 target;
// Extra arithmetic per blended layer, so that the score reflects fragment
// and blend work rather than the blender alone.
void main() {
  vec2 p = uv * 2.0 - 1.0;
  float pattern = 0.5 + 0.5 * sin(56.0 * uv.x) * cos(44.0 * uv.y);
  vec3 tint = color.rgb;
  for (int i = 1; i <= 7; ++i) {
    float f = float(i);
    float wave = sin(dot(p, vec2(2.3 * f, 1.7 * f)) * 7.0 + uv.x * f);
    pattern += 0.055 * wave;
    tint = mix(tint, tint.gbr, 0.045 * f * (0.5 + 0.5 * wave));
  }
  target = vec4(tint * (0.52 + 0.48 * pattern), color.a);
}
#endif

#ifdef VERTEX_fpsParticleVertex
BUFFER(0, readonly, FPSParticle, particles)
BYTES(2, FPSUniforms, uniforms)
layout(location = 0) out vec3 normal;
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 color;
void main() {
  vec2 q = kQuadCorners[gl_VertexIndex];
  FPSParticle particle = particles[gl_InstanceIndex];
  // A square in the world's x-y plane, not turned to the camera.
  vec3 world = particle.posSize.xyz + vec3(q * particle.posSize.w, 0.0);
  gl_Position = uniforms.viewProjection * vec4(world, 1.0);
  normal = vec3(0, 0, 1);
  uv = q * 0.5 + 0.5;
  color = particle.color;
}
#endif

#ifdef FRAGMENT_fpsParticleFragment
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 color;
layout(location = 0) out vec4 target;
// A soft, noisy sprite with a bright core.
void main() {
  vec2 p = uv - 0.5;
  float d = length(p);
  float angle = fpsAtan2(p.y, p.x);
  float alpha = fpsSmoothstep(0.5, 0.035, d);
  float core = fpsSmoothstep(0.24, 0.0, d);
  float noise = 0.68 + 0.18 * sin(11.0 * angle + 31.0 * d) + 0.14 * cos(19.0 * angle - 47.0 * d);
  target = vec4(color.rgb * (noise + 1.7 * core), alpha * (0.24 + 0.32 * noise));
}
#endif
