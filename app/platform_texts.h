#pragma once

// The window's texts that state a fact about this platform or method; the
// rest of the window's wording lives with each card.

namespace ostvale::app {

// Detail of the GPU copy row when a GPU result exists but its copy test gave
// no rate: the device was there, the copy kernel did not run to the end.
inline constexpr const char* kCopySkippedDetail = "skipped, the Vulkan copy test did not complete";

// The preview self-check's line when the machine has no GPU to run it on.
inline constexpr const char* kPreviewCheckNoDevice =
    "preview verification failed: no Vulkan device";

// The operating system in the window's machine line when the system names
// none; the line otherwise shows the name and version the system gives.
inline constexpr const char* kUnnamedOperatingSystem = "Linux";

// The memory item of the window's machine line, after the size in GB: the
// GPU does not share the main memory on every machine here.
inline constexpr const char* kMemoryItemSuffix = " GB RAM";

}  // namespace ostvale::app
