#pragma once

namespace ostvale::render {

// Keeps the heap memory this process frees mapped, instead of letting the C
// library hand it back to the kernel as soon as a heap empties.
//
// A software device (lavapipe) bins a frame's triangles on one thread of its
// own into heap memory, tens of megabytes at a time, and frees each batch
// once it is drawn. glibc unmaps a thread's 64 MB heap as soon as it is
// empty, whatever its trim threshold says, and the next batch faults the
// same memory in again, page by page, on that one thread: Instancing at
// 1440p took about 37,000 page faults a frame and ran slower than at 4K.
// Whether a heap empties out depends on where the blocks happen to fall, so
// it struck some resolutions and runs and not others.
//
// A top pad of two heaps keeps emptied heaps mapped, and the trim threshold
// the main heap's top. Setting either stops glibc from raising its mmap
// threshold as large blocks are freed, so that is set to its largest value,
// which keeps blocks of up to 32 MB in the heaps instead of mapping each
// anew.
void keepFreedHeapMemory();

// Puts the C library's own settings back and hands the free heap memory
// kept so far back to the kernel, so that the suites after the phase
// allocate as they would have without it.
//
// glibc has no way back to its sliding mmap threshold: setting any of the
// three values turns it off for the rest of the process. What comes back
// are the values glibc starts with, so blocks from 128 KiB up are mapped
// each on its own again, as they are until a process first frees a mapped
// block.
void releaseFreedHeapMemory();

}  // namespace ostvale::render
