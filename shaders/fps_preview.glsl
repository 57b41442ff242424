#version 460
// The preview copy: the scene's render target downscaled to the preview's
// size.

#include "stretch.glsl"

#ifdef VERTEX_fpsPreviewVertex
void main() { stretchVertex(); }
#endif

#ifdef FRAGMENT_fpsPreviewFragment
void main() { stretchFragment(); }
#endif
