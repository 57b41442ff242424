// Where a thread of a compute kernel is, the kernel's counterpart of a
// dispatch (ComputeCommandEncoder::dispatchThreads). Include it at the top of
// a kernel file; a kernel using it declares ARGUMENTS_BEGIN ... ARGUMENTS_END
// (arguments.glsl), which carries the grid's size.
//
//   threadPositionInGrid()       uvec3, the thread's position in the whole grid
//   threadgroupPositionInGrid()  uvec3, its threadgroup's position
//   threadsPerGrid()             uvec3, the grid's size in threads
//   outsideGrid()                true for the threads of a partial last
//                                threadgroup that lie beyond the grid: a
//                                kernel begins with `if (outsideGrid()) return;`
//   gl_LocalInvocationID, gl_LocalInvocationIndex, gl_WorkGroupSize
//                                the thread within its threadgroup, as usual
//
// The threadgroup size is the one the dispatch gives: the layer sets it
// through specialisation constants, building a pipeline per size used.
#ifndef OSTVALE_GRID_GLSL
#define OSTVALE_GRID_GLSL

#include "arguments.glsl"

#ifdef STAGE_COMPUTE  // a text may hold render functions beside its kernels
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z_id = 2) in;
#endif

// True when the grid is whole threadgroups: the bounds check compiles away.
layout(constant_id = 3) const bool kWholeThreadgroups = false;
// Devices cap a dispatch at 65,535 threadgroups per dimension; a longer
// one-dimensional grid arrives folded into rows of this many threadgroups.
layout(constant_id = 6) const uint kFoldWidth = 32768u;

// Macros rather than functions: they read the kernel's own ARGUMENTS block,
// declared after this file.
#define threadsPerGrid() (gridThreads_)
#define threadgroupPositionInGrid()                                              \
  (gridThreads_.y == 1u && gridThreads_.z == 1u                                  \
       ? uvec3(gl_WorkGroupID.y * kFoldWidth + gl_WorkGroupID.x, 0u, 0u)         \
       : gl_WorkGroupID)
#define threadPositionInGrid() \
  (threadgroupPositionInGrid() * gl_WorkGroupSize + gl_LocalInvocationID)
#define outsideGrid() \
  (!kWholeThreadgroups && any(greaterThanEqual(threadPositionInGrid(), gridThreads_)))

#endif
