#include "render/fps_preview.h"

namespace ostvale::render {

// Stand-in until the scenes land: no preview can be made, so a run renders
// without one.
struct FPSPreview::Resources {};

FPSPreview::~FPSPreview() = default;

std::shared_ptr<FPSPreview> FPSPreview::make(std::shared_ptr<gpu::Device>,
                                             std::shared_ptr<gpu::CommandQueue>, double) {
  return nullptr;
}

void FPSPreview::attachSource(std::shared_ptr<gpu::Texture> source) {
  std::lock_guard guard(lock_);
  source_ = std::move(source);
}

void FPSPreview::setObserver(FPSPreviewObserver observer) {
  std::lock_guard guard(lock_);
  observer_ = std::move(observer);
}

std::shared_ptr<gpu::CommandBuffer> FPSPreview::capture(const std::string&, const std::string&,
                                                        int64_t, double, bool) {
  return nullptr;
}

}  // namespace ostvale::render
