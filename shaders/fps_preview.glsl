#version 460
// The preview copy: one triangle covering the target samples the scene's
// render target through a linear sampler, downscaling it to the preview's
// size (stretched when the aspect ratios differ).

#include "arguments.glsl"

#ifdef VERTEX_fpsPreviewVertex
layout(location = 0) out vec2 uv;
void main() {
  const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
  vec2 corner = corners[gl_VertexIndex];
  gl_Position = vec4(corner, 0.0, 1.0);
  // The top of the image (clip y = 1) samples v = 0, the source's first row.
  uv = vec2(corner.x * 0.5 + 0.5, 1.0 - (corner.y * 0.5 + 0.5));
}
#endif

#ifdef FRAGMENT_fpsPreviewFragment
TEXTURE(0, source)
SAMPLER(0, linearSampler)
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;
void main() { target = texture(sampler2D(source, linearSampler), uv); }
#endif
