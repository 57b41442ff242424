#version 460
// The fill test: one triangle larger than the target covers every pixel,
// and each pixel samples a small texture stretched over the whole target.
#include "arguments.glsl"

#ifdef VERTEX_fillVertex
layout(location = 0) out vec2 uv;

void main() {
  const vec2 points[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 point = points[gl_VertexIndex];
  gl_Position = vec4(point, 0.0, 1.0);
  uv = point * 0.5 + 0.5;
}
#endif

#ifdef FRAGMENT_fillFragment
TEXTURE(0, source)
SAMPLER(0, linearSampler)
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() { color = texture(sampler2D(source, linearSampler), uv * 0.999 + 0.001); }
#endif
