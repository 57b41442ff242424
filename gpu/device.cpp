/*
 * Opens the process's Vulkan device and completes its command buffers. create builds an instance,
 * with validation and window surface extensions when present, rates every physical device and
 * opens the best one that works, then starts a completion thread. enqueue submits a buffer's
 * commands under the submit lock and appends the buffer to a pending list in the same order; the
 * completion thread takes them one by one, runs finish and lowers the in-flight count that drain
 * waits on. systemDefault keeps one device for the whole process and drains it at exit.
 */
#include "gpu/device.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/arguments.h"
#include "gpu/command.h"
#include "gpu/memory_choice.h"

namespace ostvale::gpu {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
// VK_KHR_XCB_SURFACE_EXTENSION_NAME, whose header needs the xcb headers.
constexpr const char* kXcbSurfaceExtension = "VK_KHR_xcb_surface";

// Counts error-severity validation messages; atomic because the callback runs on whatever thread
// made the Vulkan call. validationErrorCount reads it.
std::atomic<uint64_t> validationErrors{0};

VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void*) {
  // Warnings are printed but not counted.
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) validationErrors.fetch_add(1);
  std::fprintf(stderr, "validation: %s\n", data && data->pMessage ? data->pMessage : "(no text)");
  // VK_FALSE lets the Vulkan call that raised the message go on.
  return VK_FALSE;
}

bool validationRequested() {
  const char* value = std::getenv("OSTVALE_VALIDATION");
  // Only the exact value 1 turns validation on.
  return value && std::strcmp(value, "1") == 0;
}

// Whether an extension list (of the instance or of a device) names `name`.
bool listed(const std::vector<VkExtensionProperties>& extensions, const char* name) {
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

std::vector<VkExtensionProperties> instanceExtensions() {
  uint32_t count = 0;
  // Two-call enumeration: the count first, then the array; resize trims it if the second call
  // returns fewer.
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
  extensions.resize(count);
  return extensions;
}

std::vector<VkExtensionProperties> deviceExtensions(VkPhysicalDevice physical) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
  extensions.resize(count);
  return extensions;
}

bool layerAvailable(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

DeviceKind kindOf(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return DeviceKind::discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return DeviceKind::integrated;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return DeviceKind::virtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return DeviceKind::cpu;
    // Device types this switch does not know map to other.
    default:
      return DeviceKind::other;
  }
}

// Everything the layer asks of a physical device, read once.
struct Capabilities {
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMaintenance3Properties maintenance3{};
  VkPhysicalDeviceMaintenance4Properties maintenance4{};
  VkPhysicalDeviceSubgroupProperties subgroup{};
  VkPhysicalDeviceFeatures2 features{};
  VkPhysicalDeviceVulkan11Features features11{};
  VkPhysicalDeviceVulkan12Features features12{};
  VkPhysicalDeviceVulkan13Features features13{};
  // Empty when no family offers both graphics and compute.
  std::optional<uint32_t> queueFamily;
  // Timestamp bits of that family; 0 means its queues write no usable timestamps.
  uint32_t timestampValidBits = 0;
};

Capabilities readCapabilities(VkPhysicalDevice physical) {
  Capabilities c;
  // The extended structures below are Vulkan 1.3's: read only from a 1.3 device.
  vkGetPhysicalDeviceProperties(physical, &c.properties);
  // An older device returns with the extended structures zeroed, and missingForLayer rejects it on
  // the version check first.
  if (c.properties.apiVersion < VK_API_VERSION_1_3) return c;
  c.maintenance3 = vkInfo<VkPhysicalDeviceMaintenance3Properties>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES);
  c.maintenance4 = vkInfo<VkPhysicalDeviceMaintenance4Properties>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES);
  c.subgroup = vkInfo<VkPhysicalDeviceSubgroupProperties>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
  // One vkGetPhysicalDeviceProperties2 call fills all three structures through this pNext chain.
  c.maintenance3.pNext = &c.maintenance4;
  c.maintenance4.pNext = &c.subgroup;
  auto properties =
      vkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  properties.pNext = &c.maintenance3;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  c.properties = properties.properties;
  // Cleared so a copy of c carries no pointers into the object it was copied from.
  c.maintenance3.pNext = nullptr;
  c.maintenance4.pNext = nullptr;
  c.subgroup.pNext = nullptr;

  c.features13 = vkInfo<VkPhysicalDeviceVulkan13Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  c.features12 = vkInfo<VkPhysicalDeviceVulkan12Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  c.features11 = vkInfo<VkPhysicalDeviceVulkan11Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  c.features = vkInfo<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  // Features are read the same way, through a chain of the 1.1, 1.2 and 1.3 structures.
  c.features.pNext = &c.features11;
  c.features11.pNext = &c.features12;
  c.features12.pNext = &c.features13;
  vkGetPhysicalDeviceFeatures2(physical, &c.features);
  // Cleared for the same reason as the properties chain.
  c.features.pNext = c.features11.pNext = c.features12.pNext = nullptr;

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
  constexpr VkQueueFlags kWanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  for (uint32_t i = 0; i < familyCount; ++i) {
    // The first family that does both is taken; the device opens a single queue from it for all
    // work.
    if ((families[i].queueFlags & kWanted) != kWanted) continue;
    c.queueFamily = i;
    c.timestampValidBits = families[i].timestampValidBits;
    break;
  }
  return c;
}

// What the layer itself needs; everything else a shader uses is checked
// against the enabled features when its pipeline is made.
std::string missingForLayer(const Capabilities& c) {
  // Checks run in order and only the first missing requirement is reported: a 1.2 device reads
  // Vulkan 1.3 whatever else it lacks.
  if (c.properties.apiVersion < VK_API_VERSION_1_3) return "Vulkan 1.3";
  if (!c.queueFamily) return "a queue for both graphics and compute";
  if (!c.features13.dynamicRendering) return "dynamic rendering";
  if (!c.features13.maintenance4) return "maintenance4";
  if (!c.features12.scalarBlockLayout) return "scalar block layout";
  return "";
}

// The default device lives as long as the process (see Device). At exit
// committed work is first let finish, so no completion handler runs while
// the process tears down.
struct DefaultDevice {
  // Holds create's result, error included, so a failed creation is reported again on every call
  // rather than retried.
  Result<std::shared_ptr<Device>> device;
};

struct DrainAtExit {
  const DefaultDevice* holder;
  ~DrainAtExit() {
    // Only a device that was created is drained.
    if (holder->device) (void)(*holder->device)->drain();
  }
};

}  // namespace

uint64_t validationErrorCount() { return validationErrors.load(); }

std::optional<std::string> defaultDeviceName() {
  auto device = Device::systemDefault();
  if (!device) return std::nullopt;
  return (*device)->name();
}

Result<std::shared_ptr<Device>> Device::systemDefault() {
  // Made once, with thread-safe static initialization, and never deleted, so the device stays
  // usable during static destruction; drainAtExit is destroyed at exit and waits out in-flight
  // work first.
  static const DefaultDevice* instance = new DefaultDevice{create()};  // never destroyed
  static DrainAtExit drainAtExit{instance};
  return instance->device;
}

Device::Device() = default;

Result<std::shared_ptr<Device>> Device::create() {
  std::shared_ptr<Device> self(new Device());

  auto app = vkInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "Ostvale Benchmark";
  app.apiVersion = VK_API_VERSION_1_3;
  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  // Validation needs both the environment switch and an installed layer; without the layer the
  // device opens without validation and without a message.
  bool validation = validationRequested() && layerAvailable(kValidationLayer);
  if (validation) {
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  // The live preview presents into an X11 window (gpu/surface.h); a loader
  // without window surfaces still gives a device for everything else.
  const std::vector<VkExtensionProperties> available = instanceExtensions();
  // Both the generic surface and the XCB surface extension must be present; windowSurfaces_ also
  // gates the swapchain extension in open.
  self->windowSurfaces_ =
      listed(available, VK_KHR_SURFACE_EXTENSION_NAME) && listed(available, kXcbSurfaceExtension);
  if (self->windowSurfaces_) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    extensions.push_back(kXcbSurfaceExtension);
  }
  auto messenger = vkInfo<VkDebugUtilsMessengerCreateInfoEXT>(
      VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                              VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  // Only misuse: the loader's notes and the layer's layout advice (every
  // texture stays in the general layout on purpose) are not faults.
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  messenger.pfnUserCallback = onValidationMessage;

  auto instanceInfo = vkInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  instanceInfo.pApplicationInfo = &app;
  instanceInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
  instanceInfo.ppEnabledLayerNames = layers.data();
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  instanceInfo.ppEnabledExtensionNames = extensions.data();
  if (validation) instanceInfo.pNext = &messenger;  // also covers instance creation itself
  if (VkResult r = vkCreateInstance(&instanceInfo, nullptr, &self->instance_); r != VK_SUCCESS) {
    // Cleared so the destructor does not destroy a handle that was never made.
    self->instance_ = VK_NULL_HANDLE;
    return Error{std::string("no device: no Vulkan driver (") + resultName(r) + ")"};
  }
  if (validation) {
    auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(self->instance_, "vkCreateDebugUtilsMessengerEXT"));
    // validation_ is set only once the messenger exists; otherwise messenger_ stays null, which
    // the destructor checks.
    if (createMessenger &&
        createMessenger(self->instance_, &messenger, nullptr, &self->messenger_) == VK_SUCCESS)
      self->validation_ = true;
  }

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(self->instance_, &count, nullptr);
  // Zero physical devices fails at once, before any candidate is rated.
  if (count == 0) return Error{"no device: the Vulkan driver reports no physical device"};
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(self->instance_, &count, physicals.data());
  std::vector<DeviceCandidate> candidates;
  for (VkPhysicalDevice physical : physicals) {
    Capabilities c = readCapabilities(physical);
    candidates.push_back(DeviceCandidate{c.properties.deviceName, kindOf(c.properties.deviceType),
                                         missingForLayer(c)});
    // A usable candidate keeps an empty missing; the others read, for example, lacks dynamic
    // rendering.
    if (!candidates.back().missing.empty())
      candidates.back().missing = "lacks " + candidates.back().missing;
  }
  // The best device first; one that fails to open is passed over with its
  // reason and the next best is tried.
  for (;;) {
    auto chosen = chooseDevice(candidates);
    if (!chosen) return Error{"no device: " + rejectionReasons(candidates)};
    // open writes this device's fields as it goes; a later successful open for the next candidate
    // overwrites them.
    auto opened = self->open(physicals[*chosen]);
    if (opened) break;
    // The open error replaces the empty missing, marking the candidate as rejected for the next
    // chooseDevice.
    candidates[*chosen].missing = opened.error();
  }
  // rejected_ ends up with both the candidates that lacked something and those that failed to
  // open.
  for (const DeviceCandidate& c : candidates)
    if (!c.missing.empty()) self->rejected_.push_back(c);

  Device* raw = self.get();
  // The thread holds a raw pointer, not a shared_ptr, so it does not keep the device alive; the
  // destructor stops it before the members go.
  self->completion_ = std::thread([raw] { raw->completionLoop(); });
  // Stored so onCompletionThread can recognise calls made from completion handlers.
  self->completionId_ = self->completion_.get_id();
  return self;
}

Result<Done> Device::open(VkPhysicalDevice physical) {
  Capabilities c = readCapabilities(physical);
  physical_ = physical;
  name_ = c.properties.deviceName;
  kind_ = kindOf(c.properties.deviceType);
  limits_ = c.properties.limits;
  // The longest buffer is the smaller of the largest single allocation and the largest buffer the
  // device allows.
  maxBufferLength_ =
      std::min<uint64_t>(c.maintenance3.maxMemoryAllocationSize, c.maintenance4.maxBufferSize);
  vkGetPhysicalDeviceMemoryProperties(physical, &memory_);
  queueFamily_ = *c.queueFamily;
  timestampValidBits_ = c.timestampValidBits;
  clock_ = TimestampClock(timestampValidBits_, limits_.timestampPeriod);

  // A window is the largest power of two the storage range allows, so a
  // shader finds an element's window with a shift; enough windows for the
  // longest buffer, while two LARGE_BUFFER arguments fit the per-stage limit
  // with a few storage buffers to spare (for the kernel's other arguments and
  // for tools such as GPU-assisted validation, which add their own).
  constexpr uint32_t kSpareStorageBuffers = 4;
  // For example a range of 100,000,000 bytes gives 67,108,864 (2^26); any range of 2^31 or more is
  // capped at 2^31.
  windowBytes_ = std::bit_floor(std::min<uint32_t>(limits_.maxStorageBufferRange, 1u << 31));
  // Windows needed to reach the end of the longest buffer, rounded up: 4 GiB with 2^31-byte
  // windows needs 2.
  uint64_t needed = (maxBufferLength_ + windowBytes_ - 1) / windowBytes_;
  uint32_t perStage = limits_.maxPerStageDescriptorStorageBuffers;
  // For example 16 storage buffers per stage leave (16 - 4) / 2 = 6 windows per argument; a limit
  // of 4 or less still allows 1.
  uint32_t budget = perStage > kSpareStorageBuffers ? (perStage - kSpareStorageBuffers) / 2 : 1;
  // At least one window, at most the budget and kMaxWindows; with the numbers above, 2.
  windowCount_ = static_cast<uint32_t>(
      std::clamp<uint64_t>(needed, 1, std::min<uint32_t>(kMaxWindows, budget)));

  // Enable every feature a shader may use that the device has; pipelines
  // check their shader's capabilities against this set.
  const auto& has = c.features.features;
  auto use13 = vkInfo<VkPhysicalDeviceVulkan13Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  // Required features are enabled outright because missingForLayer already confirmed them; the
  // optional ones below copy what the device reports, so each is on exactly when present.
  use13.dynamicRendering = VK_TRUE;
  use13.maintenance4 = VK_TRUE;
  auto use12 = vkInfo<VkPhysicalDeviceVulkan12Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  use12.pNext = &use13;
  use12.scalarBlockLayout = VK_TRUE;
  use12.shaderFloat16 = c.features12.shaderFloat16;
  use12.shaderInt8 = c.features12.shaderInt8;
  use12.storageBuffer8BitAccess = c.features12.storageBuffer8BitAccess;
  use12.uniformAndStorageBuffer8BitAccess = c.features12.uniformAndStorageBuffer8BitAccess;
  use12.storagePushConstant8 = c.features12.storagePushConstant8;
  use12.shaderStorageBufferArrayNonUniformIndexing =
      c.features12.shaderStorageBufferArrayNonUniformIndexing;
  auto use11 = vkInfo<VkPhysicalDeviceVulkan11Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  use11.pNext = &use12;
  use11.storageBuffer16BitAccess = c.features11.storageBuffer16BitAccess;
  use11.uniformAndStorageBuffer16BitAccess = c.features11.uniformAndStorageBuffer16BitAccess;
  use11.storagePushConstant16 = c.features11.storagePushConstant16;
  auto use = vkInfo<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  use.pNext = &use11;
  use.features.shaderInt16 = has.shaderInt16;
  use.features.shaderInt64 = has.shaderInt64;
  use.features.shaderFloat64 = has.shaderFloat64;
  use.features.shaderStorageImageWriteWithoutFormat = has.shaderStorageImageWriteWithoutFormat;
  use.features.shaderStorageImageReadWithoutFormat = has.shaderStorageImageReadWithoutFormat;
  use.features.shaderStorageBufferArrayDynamicIndexing =
      has.shaderStorageBufferArrayDynamicIndexing;
  use.features.vertexPipelineStoresAndAtomics = has.vertexPipelineStoresAndAtomics;
  use.features.fragmentStoresAndAtomics = has.fragmentStoresAndAtomics;

  // features_ records what was enabled, for pipelines to check their shaders against.
  features_.float16 = use12.shaderFloat16;
  features_.float64 = use.features.shaderFloat64;
  features_.int8 = use12.shaderInt8;
  features_.int16 = use.features.shaderInt16;
  features_.int64 = use.features.shaderInt64;
  features_.storageBuffer8BitAccess = use12.storageBuffer8BitAccess;
  features_.uniformAndStorageBuffer8BitAccess = use12.uniformAndStorageBuffer8BitAccess;
  features_.storagePushConstant8 = use12.storagePushConstant8;
  features_.storageBuffer16BitAccess = use11.storageBuffer16BitAccess;
  features_.uniformAndStorageBuffer16BitAccess = use11.uniformAndStorageBuffer16BitAccess;
  features_.storagePushConstant16 = use11.storagePushConstant16;
  features_.storageImageWriteWithoutFormat = use.features.shaderStorageImageWriteWithoutFormat;
  features_.storageImageReadWithoutFormat = use.features.shaderStorageImageReadWithoutFormat;
  features_.storageBufferArrayDynamicIndexing =
      use.features.shaderStorageBufferArrayDynamicIndexing;
  features_.storageBufferArrayNonUniformIndexing = use12.shaderStorageBufferArrayNonUniformIndexing;
  // Subgroup operations count only when the compute stage supports them; otherwise features_ keeps
  // its default.
  if (c.subgroup.supportedStages & VK_SHADER_STAGE_COMPUTE_BIT)
    features_.subgroupOperations = c.subgroup.supportedOperations;

  float priority = 1.0f;
  auto queueInfo = vkInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queueInfo.queueFamilyIndex = queueFamily_;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  auto deviceInfo = vkInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  deviceInfo.pNext = &use;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  const char* swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  // The swapchain extension needs window surfaces on the instance and the extension on this
  // device; without it the device still opens.
  swapchains_ = windowSurfaces_ && listed(deviceExtensions(physical), swapchain);
  if (swapchains_) {
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = &swapchain;
  }
  if (VkResult r = vkCreateDevice(physical, &deviceInfo, nullptr, &device_); r != VK_SUCCESS) {
    // Cleared so the destructor skips it and the next candidate can be tried.
    device_ = VK_NULL_HANDLE;
    return vulkanError("vkCreateDevice", r);
  }
  // Queue 0 of the family is the only queue, shared by every CommandQueue.
  vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);
  return Done{};
}

Device::~Device() {
  // Teardown order: stop the completion thread, wait for the device to go idle, then destroy the
  // device, the messenger and the instance, the instance last because the messenger belongs to it.
  if (completion_.joinable()) {
    {
      std::lock_guard lock(pendingMutex_);
      // Set under the pending lock so the loop's wait sees it; the loop still finishes every
      // pending buffer before it returns.
      stopping_ = true;
    }
    pendingChanged_.notify_all();
    // The completion thread never joins itself.
    if (onCompletionThread())
      completion_.detach();
    else
      completion_.join();
  }
  if (device_) {
    // Submitted work may still be running, and the device may only be destroyed once it is idle.
    vkDeviceWaitIdle(device_);
    vkDestroyDevice(device_, nullptr);
  }
  if (messenger_) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance_, messenger_, nullptr);
  }
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

Result<OwnedMemory> Device::allocate(const VkMemoryRequirements& requirements, StorageMode mode) {
  auto candidates =
      memoryTypeCandidates(memory_, requirements.memoryTypeBits, requirements.size, mode);
  // allocateFirst is given the candidate memory types and this lambda, which allocates
  // requirements.size bytes from one type and wraps the handle so it is freed with the
  // OwnedMemory.
  return allocateFirst(candidates, [&](uint32_t type) -> Result<OwnedMemory> {
    auto info = vkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory); r != VK_SUCCESS)
      return vulkanError("vkAllocateMemory", r);
    return OwnedMemory(device_, memory);
  });
}

VkResult Device::enqueue(std::shared_ptr<CommandBuffer> commandBuffer, VkCommandBuffer commands,
                         VkFence fence, Presentation* presentation) {
  // A null commands handle means nothing to submit, as for a buffer that failed while encoding; it
  // still joins the pending list so its handlers run in order with the others.
  VkResult r = VK_SUCCESS;
  {
    // Holding both locks keeps the pending list in submission order.
    std::lock_guard submitLock(submitMutex_);
    if (commands != VK_NULL_HANDLE) {
      auto submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &commands;
      // The whole buffer waits for the image: its first pass moves the image
      // out of the presentation engine's layout.
      const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
      if (presentation) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &presentation->acquired;
        submit.pWaitDstStageMask = &waitStage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &presentation->rendered;
      }
      r = vkQueueSubmit(queue_, 1, &submit, fence);
      // Presenting follows only a successful submit; its result is stored in the presentation, and
      // the value returned is the submit's.
      if (presentation && r == VK_SUCCESS) {
        auto present = vkInfo<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &presentation->rendered;
        present.swapchainCount = 1;
        present.pSwapchains = &presentation->swapchain;
        present.pImageIndices = &presentation->imageIndex;
        presentation->result = vkQueuePresentKHR(queue_, &present);
        presentation->presented = true;
      }
    }
    // submitted is told false when nothing reached the queue, either for lack of commands or a
    // failed submit.
    commandBuffer->submitted(commands != VK_NULL_HANDLE && r == VK_SUCCESS);
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(std::move(commandBuffer));
    // Counts buffers queued here and not yet finished; drain waits for it to reach 0.
    ++inFlight_;
  }
  // Notified after both locks are released.
  pendingChanged_.notify_all();
  return r;
}

void Device::completionLoop() {
  for (;;) {
    std::shared_ptr<CommandBuffer> next;
    {
      std::unique_lock lock(pendingMutex_);
      // Wakes for new work or for stopping; on stop, pending buffers are still finished, and the
      // loop returns only once the list is empty.
      pendingChanged_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    // finish runs with no lock held, so a handler may commit more buffers, which takes
    // pendingMutex_ in enqueue, without deadlock.
    next->finish();
    // The loop's reference goes before inFlight_ falls, so once drain returns this thread no
    // longer holds the buffer.
    next.reset();
    {
      std::lock_guard lock(pendingMutex_);
      --inFlight_;
    }
    pendingChanged_.notify_all();
  }
}

Result<OwnedFence> Device::markQueue() {
  auto info = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  VkFence fence = VK_NULL_HANDLE;
  if (VkResult r = vkCreateFence(device_, &info, nullptr, &fence); r != VK_SUCCESS)
    return vulkanError("vkCreateFence", r);
  // Owned before submitting, so an error return still frees the fence.
  OwnedFence marker(device_, fence);
  // Under the submit lock the marker lands after every batch enqueue has already submitted.
  std::lock_guard submitLock(submitMutex_);
  // An empty batch: its fence signals when all earlier work has finished.
  if (VkResult r = vkQueueSubmit(queue_, 0, nullptr, fence); r != VK_SUCCESS)
    return vulkanError("vkQueueSubmit", r);
  return marker;
}

Result<Done> Device::drain() {
  // Waiting here would block the very thread that lowers inFlight_.
  if (onCompletionThread())
    return Error{"drain was called from a completion handler, which would wait for itself"};
  std::unique_lock lock(pendingMutex_);
  // Buffers enqueued while waiting are counted too, so drain returns only when nothing at all is
  // in flight.
  pendingChanged_.wait(lock, [&] { return inFlight_ == 0; });
  return Done{};
}

std::shared_ptr<CommandQueue> Device::internalQueue() {
  // Made once on first use, even with concurrent callers, and shared by every later call.
  std::call_once(internalQueueMade_, [this] { internalQueue_ = *newCommandQueue(); });
  return internalQueue_;
}

}  // namespace ostvale::gpu
