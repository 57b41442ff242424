#pragma once

#include <optional>

#include "core/phases.h"
#include "render/fps_config.h"
#include "render/fps_preview.h"
#include "render/fps_records.h"

namespace ostvale::render {

// The frame-rate phase (phase gpuFPS): the six scenes at each resolution,
// then the sustained segment, on the default device. Every frame is timed on
// the CPU clock around a committed and awaited command buffer, and offered to
// `preview` when one is given. Nothing when the device, the scene shaders,
// pipelines or geometry buffers cannot be made. Progress goes from 0 to 0.999
// on the calling thread.
std::optional<FPSResults> runFPS(const core::PhaseProgressFn& progress, FPSPreview* preview,
                                 const FPSRunConfig& config = {});

}  // namespace ostvale::render
