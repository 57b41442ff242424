#version 460
// The preview self-check's source picture: a known gradient over the whole
// render target, brighter to the right and downwards, so that a faithful
// downscaled copy of it has a wide range of luma and no black pixel.
#include "grid.glsl"

#ifdef COMPUTE_previewVerificationFill
WRITE_TEXTURE(0, target)
ARGUMENTS_BEGIN
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uvec2 position = threadPositionInGrid().xy;
  uvec2 size = uvec2(imageSize(target));
  if (position.x >= size.x || position.y >= size.y) return;
  vec2 uv = vec2(position) / vec2(size);
  vec4 colour = vec4(0.06 + 0.82 * uv.x, 0.10 + 0.72 * uv.y, 0.20 + 0.55 * (1.0 - uv.x), 1.0);
  imageStore(target, ivec2(position), colour);
}
#endif
