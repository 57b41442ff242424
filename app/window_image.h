#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/records.h"

namespace ostvale::app {

// The sample machine and run the window image shows.
core::MachineInfo sampleImageMachine();
core::BenchResults sampleImageResults();

// Draws the window, filled with the sample run, into a PNG file at `path`
// (replacing a file there) without opening a window or measuring anything:
// finished by default, as during a run (phase GPU FP32, nothing measured
// yet) with `running`, and before the first run when `arguments` hold
// "--start-screen" (which wins). The image is 1320 px wide at the screen's
// pixel ratio and as tall as the content. Prints "rendered WxH pt preview to
// PATH" and returns true; returns false, printing nothing, when the image
// cannot be made or written. Needs a QApplication, on its thread.
bool renderPreview(const std::string& path, bool running, const std::vector<std::string>& arguments,
                   const std::function<void(const std::string&)>& printLine);

}  // namespace ostvale::app
