#pragma once

// Drawing into a window. A SurfaceLayer keeps a swapchain for one window's
// Vulkan surface at its drawable size and hands out its images as
// drawables; a command buffer draws into a drawable's texture and presents
// it once its work is done:
//
//   auto drawable = layer->nextDrawable();            // never waits
//   if (!drawable) return;                            // none free right now
//   RenderPassDescriptor pass;
//   pass.color = {(*drawable)->texture(), LoadAction::clear, StoreAction::store, background};
//   auto encoder = commandBuffer->renderCommandEncoder(pass);
//   ... draw ...
//   encoder.endEncoding();
//   commandBuffer->presentDrawable(*drawable);
//   commandBuffer->commit();

#include <vulkan/vulkan.h>

#include <memory>
#include <optional>
#include <vector>

#include "gpu/device.h"
#include "gpu/result.h"
#include "gpu/texture.h"

namespace ostvale::gpu {

// Width and height in pixels.
struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// One swapchain image to draw into and present. Its texture holds nothing
// until a render pass draws it. A drawable that is let go without being
// presented goes back to its layer, which hands it out again.
class Drawable {
 public:
  ~Drawable();
  Drawable(const Drawable&) = delete;
  Drawable& operator=(const Drawable&) = delete;

  const std::shared_ptr<Texture>& texture() const { return texture_; }

  // Internals for the command buffer that presents it.
  Presentation presentation() const;
  void presented(const Presentation& outcome);

 private:
  friend class SurfaceLayer;
  struct Swapchain;
  Drawable() = default;

  std::shared_ptr<Swapchain> swapchain_;
  uint32_t index_ = 0;
  OwnedSemaphore acquired_;  // signalled when the image may be drawn
  std::shared_ptr<Texture> texture_;
  bool presented_ = false;
};

// The swapchain of one window surface, in BGRA8Unorm. Used on one thread
// (the window's); its drawables may be let go on any.
struct SwapchainCount;

class SurfaceLayer {
 public:
  // A layer over `surface`, which stays owned by whoever made it (the
  // window system) and must outlive the layer. Destroying the layer waits
  // until no swapchain of the surface is left: until every drawable it
  // handed out has gone, and the queue has finished the work given to it
  // by then, the drawables' presentations included. Fails when
  // the device cannot present to the surface or the surface offers no
  // BGRA8Unorm format.
  static Result<std::unique_ptr<SurfaceLayer>> make(std::shared_ptr<Device> device,
                                                    VkSurfaceKHR surface);
  ~SurfaceLayer();
  SurfaceLayer(const SurfaceLayer&) = delete;
  SurfaceLayer& operator=(const SurfaceLayer&) = delete;

  PixelFormat pixelFormat() const { return PixelFormat::bgra8Unorm; }
  // The size the swapchain is made for; the next drawable follows a change.
  PixelSize drawableSize() const { return drawableSize_; }
  void setDrawableSize(PixelSize size) { drawableSize_ = size; }
  // The size of the current swapchain's images (the drawable size, within
  // what the surface allows); nothing before the first drawable.
  std::optional<PixelSize> swapchainExtent() const;

  // The next free image, without waiting. An error when none is free right
  // now ("no drawable ready") or the swapchain cannot be made.
  Result<std::shared_ptr<Drawable>> nextDrawable();

 private:
  using Swapchain = Drawable::Swapchain;
  SurfaceLayer() = default;
  Result<Done> makeSwapchain();
  void destroyFinishedSwapchains();
  Result<std::shared_ptr<Drawable>> acquire();

  std::shared_ptr<Device> device_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkPresentModeKHR presentMode_ = VK_PRESENT_MODE_FIFO_KHR;
  VkColorSpaceKHR colorSpace_ = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  PixelSize drawableSize_{1, 1};
  std::shared_ptr<Swapchain> swapchain_;
  // Swapchains replaced by a later one, until their last present is done.
  std::vector<std::shared_ptr<Swapchain>> retired_;
  std::shared_ptr<SwapchainCount> count_;
};

}  // namespace ostvale::gpu
