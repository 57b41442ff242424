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

// Puts the C library's settings back where its own would stand and hands
// the free heap memory kept so far back to the kernel, so that the suites
// after the phase allocate as they would have without it.
//
// glibc has no way back to its sliding mmap threshold: setting any of the
// three values turns it off for the rest of the process. The values it
// starts with are no way back either: with blocks from 128 KiB up mapped
// each on its own again, the device maps and faults in its large working
// blocks anew every time, and the LLM phase's FP16 GEMM ran at half its
// rate (28 against 58 GFLOP/s). What comes back is where the sliding
// threshold stands once a mapped block of 32 MB has been freed, as the
// device's blocks soon are: an mmap threshold of 32 MB, a trim threshold
// of twice that, and the default top pad.
void releaseFreedHeapMemory();

}  // namespace ostvale::render
