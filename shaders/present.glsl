#version 460
// The live preview on screen: the preview frame stretched over the window.

#include "stretch.glsl"

#ifdef VERTEX_presentVertex
void main() { stretchVertex(); }
#endif

#ifdef FRAGMENT_presentFragment
void main() { stretchFragment(); }
#endif
