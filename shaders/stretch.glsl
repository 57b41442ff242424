// A texture stretched over the whole target: one triangle covers it, and a
// linear sampler scales the texture to the target's size (stretching it
// when the aspect ratios differ). A vertex function calls stretchVertex()
// and a fragment function stretchFragment(), which samples texture 0
// through sampler 0.
#ifndef OSTVALE_STRETCH_GLSL
#define OSTVALE_STRETCH_GLSL

#include "arguments.glsl"

#ifdef STAGE_VERTEX
layout(location = 0) out vec2 uv;
void stretchVertex() {
  const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
  vec2 corner = corners[gl_VertexIndex];
  gl_Position = vec4(corner, 0.0, 1.0);
  // The top of the target (clip y = 1) samples v = 0, the texture's first row.
  uv = vec2(corner.x * 0.5 + 0.5, 1.0 - (corner.y * 0.5 + 0.5));
}
#endif

#ifdef STAGE_FRAGMENT
TEXTURE(0, stretchSource)
SAMPLER(0, stretchSampler)
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;
void stretchFragment() { target = texture(sampler2D(stretchSource, stretchSampler), uv); }
#endif

#endif
