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

}  // namespace ostvale::app
