#pragma once

// The window's texts that state a fact about this platform or method; the
// rest of the window's wording lives with each card.

namespace ostvale::app {

// Detail of the GPU copy row when a GPU result exists but its copy test gave
// no rate: the device was there, the copy kernel did not run to the end.
inline constexpr const char* kCopySkippedDetail = "skipped, the Vulkan copy test did not complete";

}  // namespace ostvale::app
