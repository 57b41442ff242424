#include "gpu/device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/arguments.h"
#include "gpu/command.h"

namespace ostvale::gpu {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

std::atomic<uint64_t> validationErrors{0};

VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void*) {
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) validationErrors.fetch_add(1);
  std::fprintf(stderr, "validation: %s\n", data && data->pMessage ? data->pMessage : "(no text)");
  return VK_FALSE;
}

bool validationRequested() {
  const char* value = std::getenv("OSTVALE_VALIDATION");
  return value && std::strcmp(value, "1") == 0;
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

bool extensionAvailable(VkPhysicalDevice physical, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

Error failed(const char* call, VkResult result) {
  return Error{std::string(call) + " failed (" + resultName(result) + ")"};
}

// The default device outlives every test and measurement. At exit it first
// lets committed work finish, so the completion thread never drops the last
// reference to the device it runs on.
struct DefaultDevice {
  Result<std::shared_ptr<Device>> device;
  ~DefaultDevice() {
    if (device) (*device)->drain();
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
  static DefaultDevice instance{create()};
  return instance.device;
}

Result<std::shared_ptr<Device>> Device::create() {
  std::shared_ptr<Device> self(new Device());

  auto app = vkInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "Ostvale Benchmark";
  app.apiVersion = VK_API_VERSION_1_3;
  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  bool validation = validationRequested() && layerAvailable(kValidationLayer);
  if (validation) {
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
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
  VkResult r = vkCreateInstance(&instanceInfo, nullptr, &self->instance_);
  if (r != VK_SUCCESS) {
    self->instance_ = VK_NULL_HANDLE;
    return Error{std::string("no device: no Vulkan driver (") + resultName(r) + ")"};
  }
  if (validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(self->instance_, "vkCreateDebugUtilsMessengerEXT"));
    if (create && create(self->instance_, &messenger, nullptr, &self->messenger_) == VK_SUCCESS)
      self->validation_ = true;
  }

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(self->instance_, &count, nullptr);
  if (count == 0) return Error{"no device: the Vulkan driver reports no physical device"};
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(self->instance_, &count, physicals.data());
  self->physical_ = physicals[0];

  auto maintenance3 = vkInfo<VkPhysicalDeviceMaintenance3Properties>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES);
  auto maintenance4 = vkInfo<VkPhysicalDeviceMaintenance4Properties>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES);
  maintenance3.pNext = &maintenance4;
  auto properties =
      vkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  properties.pNext = &maintenance3;
  vkGetPhysicalDeviceProperties2(self->physical_, &properties);
  const VkPhysicalDeviceProperties& p = properties.properties;
  self->name_ = p.deviceName;
  if (p.apiVersion < VK_API_VERSION_1_3)
    return Error{"no device: " + self->name_ + " lacks Vulkan 1.3"};
  self->unifiedMemory_ = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ||
                         p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  self->limits_ = p.limits;
  self->maxBufferLength_ =
      std::min<uint64_t>(maintenance3.maxMemoryAllocationSize, maintenance4.maxBufferSize);
  vkGetPhysicalDeviceMemoryProperties(self->physical_, &self->memory_);

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(self->physical_, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(self->physical_, &familyCount, families.data());
  constexpr VkQueueFlags kWanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  auto family = std::find_if(
      families.begin(), families.end(),
      [](const VkQueueFamilyProperties& f) { return (f.queueFlags & kWanted) == kWanted; });
  if (family == families.end())
    return Error{"no device: " + self->name_ + " has no graphics and compute queue"};
  self->queueFamily_ = static_cast<uint32_t>(family - families.begin());
  self->timestampValidBits_ = family->timestampValidBits;

  if (!extensionAvailable(self->physical_, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME))
    return Error{"no device: " + self->name_ + " lacks " + VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};

  // Ask for what the kernels and scenes use, as far as the device has it;
  // buffer addresses and dynamic rendering are the layer's own needs.
  auto has13 = vkInfo<VkPhysicalDeviceVulkan13Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  auto has12 = vkInfo<VkPhysicalDeviceVulkan12Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  auto has11 = vkInfo<VkPhysicalDeviceVulkan11Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  has12.pNext = &has13;
  has11.pNext = &has12;
  auto has = vkInfo<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  has.pNext = &has11;
  vkGetPhysicalDeviceFeatures2(self->physical_, &has);
  if (!has12.bufferDeviceAddress || !has13.dynamicRendering)
    return Error{"no device: " + self->name_ +
                 " lacks buffer device addresses or dynamic rendering"};

  auto use13 = vkInfo<VkPhysicalDeviceVulkan13Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  use13.dynamicRendering = VK_TRUE;
  use13.maintenance4 = has13.maintenance4;
  auto use12 = vkInfo<VkPhysicalDeviceVulkan12Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  use12.pNext = &use13;
  use12.bufferDeviceAddress = VK_TRUE;
  use12.shaderFloat16 = has12.shaderFloat16;
  use12.shaderInt8 = has12.shaderInt8;
  use12.storageBuffer8BitAccess = has12.storageBuffer8BitAccess;
  use12.scalarBlockLayout = has12.scalarBlockLayout;
  auto use11 = vkInfo<VkPhysicalDeviceVulkan11Features>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  use11.pNext = &use12;
  use11.storageBuffer16BitAccess = has11.storageBuffer16BitAccess;
  auto use = vkInfo<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  use.pNext = &use11;
  use.features.shaderInt16 = has.features.shaderInt16;
  use.features.shaderInt64 = has.features.shaderInt64;
  use.features.shaderFloat64 = has.features.shaderFloat64;
  use.features.shaderStorageImageWriteWithoutFormat =
      has.features.shaderStorageImageWriteWithoutFormat;

  float priority = 1.0f;
  auto queueInfo = vkInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queueInfo.queueFamilyIndex = self->queueFamily_;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  const char* deviceExtensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  auto deviceInfo = vkInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  deviceInfo.pNext = &use;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = 1;
  deviceInfo.ppEnabledExtensionNames = deviceExtensions;
  r = vkCreateDevice(self->physical_, &deviceInfo, nullptr, &self->device_);
  if (r != VK_SUCCESS) {
    self->device_ = VK_NULL_HANDLE;
    return Error{"no device: " + self->name_ + ": " + failed("vkCreateDevice", r).reason};
  }
  vkGetDeviceQueue(self->device_, self->queueFamily_, 0, &self->queue_);
  self->pushDescriptorSet_ = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
      vkGetDeviceProcAddr(self->device_, "vkCmdPushDescriptorSetKHR"));
  if (!self->pushDescriptorSet_)
    return Error{"no device: " + self->name_ + " gives no vkCmdPushDescriptorSetKHR"};
  if (auto made = self->createLayouts(); !made) return Error{made.error()};

  Device* raw = self.get();
  self->completion_ = std::thread([raw] { raw->completionLoop(); });
  return self;
}

Result<Done> Device::createLayouts() {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  auto add = [&](uint32_t first, uint32_t count, VkDescriptorType type) {
    for (uint32_t i = 0; i < count; ++i)
      bindings.push_back({first + i, type, 1, VK_SHADER_STAGE_ALL, nullptr});
  };
  add(0, kTextureIndexCount, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
  add(kStorageTextureBinding, kTextureIndexCount, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  add(kSamplerBinding, kSamplerIndexCount, VK_DESCRIPTOR_TYPE_SAMPLER);
  auto setInfo =
      vkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
  setInfo.pBindings = bindings.data();
  VkDescriptorSetLayout set = VK_NULL_HANDLE;
  if (VkResult r = vkCreateDescriptorSetLayout(device_, &setInfo, nullptr, &set); r != VK_SUCCESS)
    return failed("vkCreateDescriptorSetLayout", r);
  setLayout_ = OwnedSetLayout(device_, set);

  auto makeLayout = [&](VkShaderStageFlags stages, OwnedPipelineLayout& out) -> Result<Done> {
    VkPushConstantRange range{stages, 0, kArgumentBlockBytes};
    auto info = vkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = 1;
    info.pSetLayouts = &set;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (VkResult r = vkCreatePipelineLayout(device_, &info, nullptr, &layout); r != VK_SUCCESS)
      return failed("vkCreatePipelineLayout", r);
    out = OwnedPipelineLayout(device_, layout);
    return Done{};
  };
  if (auto made = makeLayout(VK_SHADER_STAGE_COMPUTE_BIT, computeLayout_); !made) return made;
  return makeLayout(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, renderLayout_);
}

Device::~Device() {
  if (completion_.joinable()) {
    {
      std::lock_guard lock(pendingMutex_);
      stopping_ = true;
    }
    pendingChanged_.notify_all();
    completion_.join();
  }
  if (device_) vkDeviceWaitIdle(device_);
  renderLayout_.reset();
  computeLayout_.reset();
  setLayout_.reset();
  if (device_) vkDestroyDevice(device_, nullptr);
  if (messenger_) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance_, messenger_, nullptr);
  }
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

Result<OwnedMemory> Device::allocate(const VkMemoryRequirements& requirements,
                                     VkMemoryPropertyFlags required,
                                     VkMemoryPropertyFlags preferred, bool deviceAddress) {
  std::optional<uint32_t> chosen;
  for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    if (!(requirements.memoryTypeBits & (1u << i))) continue;
    VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) {
      chosen = i;
      break;
    }
    if (!chosen) chosen = i;
  }
  if (!chosen) return Error{"no memory type fits"};
  auto flags = vkInfo<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
  flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
  auto info = vkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  if (deviceAddress) info.pNext = &flags;
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = *chosen;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory); r != VK_SUCCESS)
    return failed("vkAllocateMemory", r);
  return OwnedMemory(device_, memory);
}

Result<Done> Device::submitAndWait(const std::function<void(VkCommandBuffer)>& record) {
  auto poolInfo = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = queueFamily_;
  VkCommandPool rawPool = VK_NULL_HANDLE;
  if (VkResult r = vkCreateCommandPool(device_, &poolInfo, nullptr, &rawPool); r != VK_SUCCESS)
    return failed("vkCreateCommandPool", r);
  OwnedCommandPool pool(device_, rawPool);
  auto allocInfo =
      vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  allocInfo.commandPool = pool.get();
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateCommandBuffers(device_, &allocInfo, &commands); r != VK_SUCCESS)
    return failed("vkAllocateCommandBuffers", r);
  auto fenceInfo = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  VkFence rawFence = VK_NULL_HANDLE;
  if (VkResult r = vkCreateFence(device_, &fenceInfo, nullptr, &rawFence); r != VK_SUCCESS)
    return failed("vkCreateFence", r);
  OwnedFence fence(device_, rawFence);

  auto begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands, &begin);
  fullBarrier(commands);
  record(commands);
  hostBarrier(commands);
  if (VkResult r = vkEndCommandBuffer(commands); r != VK_SUCCESS)
    return failed("vkEndCommandBuffer", r);

  auto submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  {
    std::lock_guard lock(submitMutex_);
    if (VkResult r = vkQueueSubmit(queue_, 1, &submit, fence.get()); r != VK_SUCCESS)
      return failed("vkQueueSubmit", r);
  }
  if (VkResult r = vkWaitForFences(device_, 1, &rawFence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS)
    return failed("vkWaitForFences", r);
  return Done{};
}

VkResult Device::enqueue(std::shared_ptr<CommandBuffer> commandBuffer, VkCommandBuffer commands,
                         VkFence fence) {
  VkResult r = VK_SUCCESS;
  {
    // Holding both locks keeps the pending list in submission order.
    std::lock_guard submitLock(submitMutex_);
    if (commands != VK_NULL_HANDLE) {
      auto submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &commands;
      r = vkQueueSubmit(queue_, 1, &submit, fence);
    }
    commandBuffer->submitted(commands != VK_NULL_HANDLE && r == VK_SUCCESS);
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(std::move(commandBuffer));
    ++inFlight_;
  }
  pendingChanged_.notify_all();
  return r;
}

void Device::completionLoop() {
  for (;;) {
    std::shared_ptr<CommandBuffer> next;
    {
      std::unique_lock lock(pendingMutex_);
      pendingChanged_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    next->finish();
    next.reset();
    {
      std::lock_guard lock(pendingMutex_);
      --inFlight_;
    }
    pendingChanged_.notify_all();
  }
}

void Device::drain() {
  std::unique_lock lock(pendingMutex_);
  pendingChanged_.wait(lock, [&] { return inFlight_ == 0; });
}

std::optional<double> Device::timestampSeconds(uint64_t ticks) const {
  if (timestampValidBits_ == 0) return std::nullopt;
  if (timestampValidBits_ < 64) ticks &= (uint64_t{1} << timestampValidBits_) - 1;
  return static_cast<double>(ticks) * static_cast<double>(limits_.timestampPeriod) * 1e-9;
}

}  // namespace ostvale::gpu
