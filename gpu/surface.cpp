#include "gpu/surface.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ostvale::gpu {

// How many swapchains of one layer exist, wherever their last reference
// is dropped: the layer's owner may destroy the surface only at none.
struct SwapchainCount {
  std::mutex mutex;
  std::condition_variable changed;
  int alive = 0;

  void waitForNone() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return alive == 0; });
  }
};

struct Drawable::Swapchain {
  // Counts this swapchain from its making until its last handle is gone;
  // first, so that it goes last.
  struct Alive {
    std::shared_ptr<SwapchainCount> count;
    explicit Alive(std::shared_ptr<SwapchainCount> c) : count(std::move(c)) {
      std::lock_guard lock(count->mutex);
      ++count->alive;
    }
    ~Alive() {
      {
        std::lock_guard lock(count->mutex);
        --count->alive;
      }
      count->changed.notify_all();
    }
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;
  } alive;

  std::shared_ptr<Device> device;
  OwnedSwapchain swapchain;
  std::vector<VkImage> images;
  // One per image: signalled by the work that draws the image, waited for
  // by its presentation. Free again once the image is acquired again.
  std::vector<OwnedSemaphore> rendered;
  PixelSize extent;     // of the images
  PixelSize requested;  // the drawable size it was made for
  // The surface changed under it (the window was resized): remade before
  // the next drawable.
  std::atomic<bool> outOfDate{false};
  // Signalled once the queue has finished what was given to it while a
  // drawable of this swapchain last existed: its presentations then have
  // their images, and it may go.
  OwnedFence finished;

  // Drawables end on any thread; this guards the two lists below.
  std::mutex mutex;
  // Acquire semaphores whose last wait has completed.
  std::vector<OwnedSemaphore> freeSemaphores;
  // Images acquired and let go without being presented, each with the
  // semaphore its acquisition signals: handed out again before a new one.
  struct Spare {
    uint32_t index;
    OwnedSemaphore acquired;
  };
  std::vector<Spare> spares;

  explicit Swapchain(std::shared_ptr<SwapchainCount> count) : alive(std::move(count)) {}

  // Once no drawable holds it any more (the holder of the last reference).
  void markFinished() {
    if (finished || !device) return;
    if (auto marker = device->markQueue()) finished = std::move(*marker);
  }
  bool hasFinished() const {
    return finished && vkGetFenceStatus(device->vk(), finished.get()) == VK_SUCCESS;
  }

  ~Swapchain() {
    if (!device) return;
    // Its images may still be in a presentation queued on the device. Only
    // the thread that drops it waits, and only for work queued so far.
    markFinished();
    VkFence fence = finished.get();
    if (fence) vkWaitForFences(device->vk(), 1, &fence, VK_TRUE, UINT64_MAX);
  }
};

namespace {

const Error kNoDrawableReady{"no drawable ready"};

Result<OwnedSemaphore> newSemaphore(VkDevice device) {
  auto info = vkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  VkSemaphore semaphore = VK_NULL_HANDLE;
  if (VkResult r = vkCreateSemaphore(device, &info, nullptr, &semaphore); r != VK_SUCCESS)
    return vulkanError("vkCreateSemaphore", r);
  return OwnedSemaphore(device, semaphore);
}

// Mailbox shows the newest frame without tearing and never makes the
// drawing side wait; FIFO, which every surface offers, otherwise.
VkPresentModeKHR choosePresentMode(VkPhysicalDevice physical, VkSurfaceKHR surface) {
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data());
  const bool mailbox =
      std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();
  return mailbox ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
}

}  // namespace

Drawable::~Drawable() {
  if (!swapchain_) return;
  std::lock_guard lock(swapchain_->mutex);
  if (presented_)
    swapchain_->freeSemaphores.push_back(std::move(acquired_));
  else
    swapchain_->spares.push_back({index_, std::move(acquired_)});
}

Presentation Drawable::presentation() const {
  Presentation p;
  p.acquired = acquired_.get();
  p.rendered = swapchain_->rendered[index_].get();
  p.swapchain = swapchain_->swapchain.get();
  p.imageIndex = index_;
  return p;
}

void Drawable::presented(const Presentation& outcome) {
  presented_ = outcome.presented;
  if (outcome.presented &&
      (outcome.result == VK_SUBOPTIMAL_KHR || outcome.result == VK_ERROR_OUT_OF_DATE_KHR))
    swapchain_->outOfDate = true;
}

Result<std::unique_ptr<SurfaceLayer>> SurfaceLayer::make(std::shared_ptr<Device> device,
                                                         VkSurfaceKHR surface) {
  if (!device || surface == VK_NULL_HANDLE) return Error{"no surface"};
  if (!device->presentsToWindows())
    return Error{device->name() + " cannot present to windows (no swapchain extension)"};
  VkPhysicalDevice physical = device->physical();
  VkBool32 supported = VK_FALSE;
  if (VkResult r = vkGetPhysicalDeviceSurfaceSupportKHR(physical, device->queueFamily(), surface,
                                                        &supported);
      r != VK_SUCCESS)
    return vulkanError("vkGetPhysicalDeviceSurfaceSupportKHR", r);
  if (!supported) return Error{"the queue of " + device->name() + " cannot present to the window"};

  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
  auto bgra = std::find_if(formats.begin(), formats.end(), [](const VkSurfaceFormatKHR& f) {
    return f.format == VK_FORMAT_B8G8R8A8_UNORM;
  });
  if (bgra == formats.end()) return Error{"the window offers no BGRA8Unorm format"};

  std::unique_ptr<SurfaceLayer> layer(new SurfaceLayer());
  layer->device_ = std::move(device);
  layer->surface_ = surface;
  layer->colorSpace_ = bgra->colorSpace;
  layer->presentMode_ = choosePresentMode(physical, surface);
  layer->count_ = std::make_shared<SwapchainCount>();
  return layer;
}

SurfaceLayer::~SurfaceLayer() {
  swapchain_.reset();
  retired_.clear();
  // A drawable still held elsewhere (by a command buffer in flight) keeps
  // its swapchain; the surface must outlive it.
  if (count_) count_->waitForNone();
}

void SurfaceLayer::destroyFinishedSwapchains() {
  std::erase_if(retired_, [](std::shared_ptr<Swapchain>& old) {
    // Only this layer holds it now: no drawable of it can be presented
    // again, so what the queue was given so far covers its last present.
    if (old.use_count() > 1) return false;
    old->markFinished();
    return old->hasFinished();
  });
}

std::optional<PixelSize> SurfaceLayer::swapchainExtent() const {
  if (!swapchain_) return std::nullopt;
  return swapchain_->extent;
}

Result<Done> SurfaceLayer::makeSwapchain() {
  VkSurfaceCapabilitiesKHR caps{};
  if (VkResult r =
          vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physical(), surface_, &caps);
      r != VK_SUCCESS)
    return vulkanError("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
  if (caps.maxImageExtent.width == 0 || caps.maxImageExtent.height == 0)
    return Error{"the window has no area to draw"};
  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT))
    return Error{"the window's images cannot be drawn into"};

  auto swapchain = std::make_shared<Swapchain>(count_);
  swapchain->requested = drawableSize_;
  // A window system that fixes the images' size to the window's (X11 does)
  // allows only that size.
  swapchain->extent = {
      std::clamp(drawableSize_.width, caps.minImageExtent.width, caps.maxImageExtent.width),
      std::clamp(drawableSize_.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
  // One image being shown, one waiting to be shown and one to draw into.
  uint32_t imageCount = std::max(caps.minImageCount + 1, 3u);
  if (caps.maxImageCount > 0) imageCount = std::min(imageCount, caps.maxImageCount);
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (!(caps.supportedCompositeAlpha & alpha))
    alpha = VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha &
                                        ~(caps.supportedCompositeAlpha - 1));  // lowest offered

  auto info = vkInfo<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = surface_;
  info.minImageCount = imageCount;
  info.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
  info.imageColorSpace = colorSpace_;
  info.imageExtent = {swapchain->extent.width, swapchain->extent.height};
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = presentMode_;
  info.clipped = VK_TRUE;
  info.oldSwapchain = swapchain_ ? swapchain_->swapchain.get() : VK_NULL_HANDLE;
  VkDevice device = device_->vk();
  VkSwapchainKHR made = VK_NULL_HANDLE;
  VkResult r = vkCreateSwapchainKHR(device, &info, nullptr, &made);
  // The old swapchain is retired either way. It goes once its drawables
  // have and its last present is done, without anyone waiting for that.
  if (swapchain_) retired_.push_back(std::move(swapchain_));
  if (r != VK_SUCCESS) return vulkanError("vkCreateSwapchainKHR", r);
  swapchain->device = device_;
  swapchain->swapchain = OwnedSwapchain(device, made);

  uint32_t count = 0;
  vkGetSwapchainImagesKHR(device, made, &count, nullptr);
  swapchain->images.resize(count);
  vkGetSwapchainImagesKHR(device, made, &count, swapchain->images.data());
  for (uint32_t i = 0; i < count; ++i) {
    auto semaphore = newSemaphore(device);
    if (!semaphore) return Error{semaphore.error()};
    swapchain->rendered.push_back(std::move(*semaphore));
  }
  swapchain_ = std::move(swapchain);
  return Done{};
}

Result<std::shared_ptr<Drawable>> SurfaceLayer::nextDrawable() {
  destroyFinishedSwapchains();
  if (!swapchain_ || swapchain_->requested != drawableSize_ || swapchain_->outOfDate) {
    if (auto made = makeSwapchain(); !made) return Error{made.error()};
  }
  auto got = acquire();
  if (!got && swapchain_->outOfDate) {
    // The window changed since the swapchain was made: once more with a new one.
    if (auto made = makeSwapchain(); !made) return Error{made.error()};
    got = acquire();
  }
  return got;
}

Result<std::shared_ptr<Drawable>> SurfaceLayer::acquire() {
  Swapchain& sc = *swapchain_;
  VkDevice device = device_->vk();
  std::shared_ptr<Drawable> drawable(new Drawable());
  bool spare = false;
  {
    std::lock_guard lock(sc.mutex);
    if (!sc.spares.empty()) {
      spare = true;
      drawable->index_ = sc.spares.back().index;
      drawable->acquired_ = std::move(sc.spares.back().acquired);
      sc.spares.pop_back();
    } else if (!sc.freeSemaphores.empty()) {
      drawable->acquired_ = std::move(sc.freeSemaphores.back());
      sc.freeSemaphores.pop_back();
    }
  }
  if (!drawable->acquired_) {
    auto semaphore = newSemaphore(device);
    if (!semaphore) return Error{semaphore.error()};
    drawable->acquired_ = std::move(*semaphore);
  }
  drawable->swapchain_ = swapchain_;
  if (!spare) {
    // A new image, without waiting for one.
    VkResult r = vkAcquireNextImageKHR(device, sc.swapchain.get(), 0, drawable->acquired_.get(),
                                       VK_NULL_HANDLE, &drawable->index_);
    if (r == VK_SUBOPTIMAL_KHR) sc.outOfDate = true;
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
      // Nothing was acquired: the semaphore is free and the drawable holds nothing.
      drawable->presented_ = true;
      if (r == VK_ERROR_OUT_OF_DATE_KHR) sc.outOfDate = true;
      if (r == VK_NOT_READY || r == VK_TIMEOUT || r == VK_ERROR_OUT_OF_DATE_KHR)
        return kNoDrawableReady;
      return vulkanError("vkAcquireNextImageKHR", r);
    }
  }

  std::shared_ptr<Texture> texture(new Texture());
  texture->device_ = device_;
  texture->swapchain_ = swapchain_;
  texture->format_ = PixelFormat::bgra8Unorm;
  texture->width_ = sc.extent.width;
  texture->height_ = sc.extent.height;
  texture->usage_ = TextureUsage::renderTarget;
  texture->borrowed_ = sc.images[drawable->index_];
  auto viewInfo = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  viewInfo.image = texture->borrowed_;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = VK_FORMAT_B8G8R8A8_UNORM;
  viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (VkResult r = vkCreateImageView(device, &viewInfo, nullptr, &view); r != VK_SUCCESS)
    return vulkanError("vkCreateImageView", r);  // the drawable goes back as a spare
  texture->view_ = OwnedImageView(device, view);
  drawable->texture_ = std::move(texture);
  return drawable;
}

}  // namespace ostvale::gpu
