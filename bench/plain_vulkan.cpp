// The plain Vulkan references of bench/gpu-base and bench/render-full: one
// device, one queue, two compute pipelines, descriptor sets bound once and
// command buffers recorded once, and a clear-only frame, with nothing between
// the bench and the driver. Written for the bench only; the program never
// uses it.
#include "bench/plain_vulkan.h"

#include <shaderc/shaderc.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace ostvale::bench {
namespace {

// Four float4 elements per thread, 256 threads per group, so each group
// copies 1024 elements that never straddle a window and reads its window
// index once.
constexpr const char* kCopy = R"(#version 460
layout(local_size_x = 256) in;
layout(constant_id = 0) const uint kPerWindow = 8388608u;
layout(constant_id = 1) const uint kWindows = 1u;
layout(set = 0, binding = 0, std430) readonly buffer In { vec4 v[]; } src[kWindows];
layout(set = 0, binding = 1, std430) writeonly buffer Out { vec4 v[]; } dst[kWindows];
void main() {
  uint first = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 1024u;
  uint w = first / kPerWindow;
  uint i = first % kPerWindow + gl_LocalInvocationID.x;
  dst[w].v[i] = src[w].v[i];
  dst[w].v[i + 256u] = src[w].v[i + 256u];
  dst[w].v[i + 512u] = src[w].v[i + 512u];
  dst[w].v[i + 768u] = src[w].v[i + 768u];
}
)";

// Eight accumulators, each adding sixteen products per iteration, every
// product its own pair: x[c] = fma(a, b[c][r], x[c]). The products stay off
// the accumulators' dependency chains, so a device that splits fma into a
// multiply and a dependent add (lavapipe) runs at its throughput, not at the
// pair's latency (chains of x = fma(x, a, b) reach 0.8 of this rate there
// with thirty-two chains, 0.6 with eight), and 128 fma per iteration share
// each iteration's loop control. `zero`, a push constant the bench sets to
// 0, changes `a` every iteration and tells the b[c][r] apart, so the
// compiler can neither compute the products once nor share one between
// accumulators. The accumulators are precise, as mmaLoop's are, so neither
// kernel's additions may be reordered (sixteen products of one `a` folded
// into `a` times the sum of their b): the peak does the arithmetic that
// mmaLoop is held to.
constexpr uint32_t kFmaIterations = 256;
// One outer iteration of kFma does 8 accumulators times 16 products, so 128 fma; with
// kFmaIterations each thread does 256 x 128 = 32768 fma, the count fmaGflops is given for the
// peak. Both constants must stay equal to the loop bounds written in the kFma source, which does
// not read them.
constexpr uint32_t kFmaPerIteration = 8 * 16;
// 1048576 threads, run by runPlainVulkan in 4096 groups of 256 and writing a 4 MiB output buffer
// of one float each.
constexpr uint32_t kFmaThreads = 1 << 20;
// The group size comes from specialisation constant 0 (local_size_x_id), which fmaGflops sets to
// its threadgroup argument.
constexpr const char* kFma = R"(#version 460
layout(local_size_x_id = 0) in;
layout(push_constant) uniform Arguments { float zero; };
layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } outputs;
void main() {
  uint gid = gl_GlobalInvocationID.x;
  float a = 1.0 + 0.000001 * float(gid & 7u);
  float b[8][16];
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 16; ++r) b[c][r] = 0.0001 + zero * float(c * 16 + r);
  }
  precise float x[8];
  for (int c = 0; c < 8; ++c) x[c] = 0.5 + 0.1 * float(c);
  for (uint i = 0u; i < 256u; ++i) {
    a += zero;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 8; ++c) x[c] = fma(a, b[c][r], x[c]);
    }
  }
  float sum = 0.0;
  for (int c = 0; c < 8; ++c) sum += x[c];
  outputs.v[gid] = sum;
}
)";

// The base test's fmaLoop written without the GPU layer: the same four
// dependent chains in the same order, the loop count a push constant, one
// thread per output and no bounds check. Against it fmaLoop shows what the
// layer adds (its dispatch, bounds check and timing).
constexpr const char* kFmaSame = R"(#version 460
layout(local_size_x_id = 0) in;
layout(push_constant) uniform Arguments { uint iterations; };
layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } outputs;
void main() {
  uint gid = gl_GlobalInvocationID.x;
  float a = 1.000001 + float(gid & 7u);
  float b = 0.999999;
  float x0 = 0.5 + float(gid & 3u);
  float x1 = 0.75;
  float x2 = 1.25;
  float x3 = 1.5;
  uint count = iterations;
  for (uint i = 0u; i < count; ++i) {
    for (int round = 0; round < 4; ++round) {
      x0 = fma(x0, a, b);
      x1 = fma(x1, a, b);
      x2 = fma(x2, a, b);
      x3 = fma(x3, a, b);
    }
  }
  precise float sum = ((x0 + x1) + x2) + x3;
  outputs.v[gid] = sum;
}
)";

// A Vulkan record with its structure type set and every other field zero.
template <class T>
T make(VkStructureType type) {
  // Value-initialisation zeroes every member, pNext and flags included, so callers only set the
  // fields they need.
  T value{};
  value.sType = type;
  return value;
}

// Every error in this file is thrown as a Failure; only runPlainVulkan, PlainClearFrames::make and
// PlainClearFrames::frame catch it, turning it into an error string.
struct Failure {
  std::string what;
};

// Any result other than VK_SUCCESS, including the positive non-error codes, throws with the call's
// name and the numeric VkResult, as in "vkCreateDevice failed (-3)".
void check(VkResult r, const char* call) {
  if (r != VK_SUCCESS) throw Failure{std::string(call) + " failed (" + std::to_string(r) + ")"};
}

// Compiles one GLSL compute shader to SPIR-V words for Vulkan 1.3 at the performance optimisation
// level; "reference" is only the name shaderc uses in its messages.
std::vector<uint32_t> compile(const char* source) {
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                         shaderc_env_version_vulkan_1_3);
  shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
  shaderc_compilation_result_t result = shaderc_compile_into_spv(
      compiler, source, std::strlen(source), shaderc_compute_shader, "reference", "main", options);
  std::vector<uint32_t> words;
  // The message is copied out before the result is released, since the result owns that string.
  std::string message = shaderc_result_get_error_message(result);
  bool ok = shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
  if (ok) {
    const auto* bytes = reinterpret_cast<const uint32_t*>(shaderc_result_get_bytes(result));
    // shaderc reports the length in bytes and SPIR-V is made of 32-bit words, so a 4096-byte
    // module becomes 1024 words.
    words.assign(bytes, bytes + shaderc_result_get_length(result) / 4);
  }
  shaderc_result_release(result);
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
  // The throw comes after all three releases, so the shaderc objects are freed on failure as well
  // as on success.
  if (!ok) throw Failure{"shader: " + message};
  return words;
}

// Owns one Vulkan instance, device and queue plus everything made on them; each created handle is
// kept in a member or vector so the destructor can destroy it. The single fence and the two-query
// timestamp pool are shared by time and clearFrame, so their calls run one after another.
class Plain {
 public:
  // The device whose name equals deviceName is used; if none matches, the first enumerated one,
  // and if several match, the last of them.
  Plain(const std::string& deviceName) {
    auto app = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.apiVersion = VK_API_VERSION_1_3;
    auto instanceInfo = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.pApplicationInfo = &app;
    check(vkCreateInstance(&instanceInfo, nullptr, &instance_), "vkCreateInstance");
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    // The first enumeration only counts devices; zero means there is nothing to run on.
    if (count == 0) throw Failure{"no physical device"};
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(instance_, &count, physicals.data());
    physical_ = physicals[0];
    for (VkPhysicalDevice p : physicals) {
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(p, &properties);
      if (deviceName == properties.deviceName) physical_ = p;
    }
    vkGetPhysicalDeviceProperties(physical_, &properties_);
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyList(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, familyList.data());
    // A family that draws and computes, as the program's queue does.
    constexpr VkQueueFlags kWanted = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_GRAPHICS_BIT;
    while (family_ < families && (familyList[family_].queueFlags & kWanted) != kWanted) ++family_;
    // family_ was used as the scan cursor, so reaching the family count means no family has both
    // compute and graphics.
    if (family_ == families) throw Failure{"no queue that draws and computes"};
    float priority = 1;
    auto queueInfo = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = family_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // The only feature enabled is dynamic indexing of storage-buffer arrays, which kCopy needs for
    // src[w] and dst[w] with a computed w.
    VkPhysicalDeviceFeatures features{};
    features.shaderStorageBufferArrayDynamicIndexing = VK_TRUE;
    auto deviceInfo = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.pEnabledFeatures = &features;
    check(vkCreateDevice(physical_, &deviceInfo, nullptr, &device_), "vkCreateDevice");
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    // Created without the reset-command-buffer flag, so buffers cannot be reset one by one;
    // clearFrame resets the whole pool before rerecording.
    auto poolInfo = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.queueFamilyIndex = family_;
    check(vkCreateCommandPool(device_, &poolInfo, nullptr, &commandPool_), "vkCreateCommandPool");
    auto queryInfo = make<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    queryInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Two timestamps: slot 0 before the dispatch, slot 1 after it.
    queryInfo.queryCount = 2;
    check(vkCreateQueryPool(device_, &queryInfo, nullptr, &queries_), "vkCreateQueryPool");
    // Created unsignalled; submitAndWait resets it before every submit.
    auto fenceInfo = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    check(vkCreateFence(device_, &fenceInfo, nullptr, &fence_), "vkCreateFence");
  }

  // Waits for the device to idle, then destroys children before what they were made from:
  // framebuffer before render pass and view, view before image, image before its memory, pipelines
  // before their layouts. Destroying the descriptor and command pools frees their sets and command
  // buffers, clearCommands_ among them.
  ~Plain() {
    if (device_) {
      vkDeviceWaitIdle(device_);
      if (framebuffer_) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
      if (renderPass_) vkDestroyRenderPass(device_, renderPass_, nullptr);
      if (view_) vkDestroyImageView(device_, view_, nullptr);
      if (image_) vkDestroyImage(device_, image_, nullptr);
      if (imageMemory_) vkFreeMemory(device_, imageMemory_, nullptr);
      for (auto& b : buffers_) {
        vkDestroyBuffer(device_, b.first, nullptr);
        vkFreeMemory(device_, b.second, nullptr);
      }
      for (VkPipeline p : pipelines_) vkDestroyPipeline(device_, p, nullptr);
      for (VkPipelineLayout l : layouts_) vkDestroyPipelineLayout(device_, l, nullptr);
      for (VkDescriptorSetLayout l : setLayouts_) vkDestroyDescriptorSetLayout(device_, l, nullptr);
      for (VkShaderModule m : modules_) vkDestroyShaderModule(device_, m, nullptr);
      if (descriptorPool_) vkDestroyDescriptorPool(device_, descriptorPool_, nullptr);
      vkDestroyFence(device_, fence_, nullptr);
      vkDestroyQueryPool(device_, queries_, nullptr);
      vkDestroyCommandPool(device_, commandPool_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    // The instance goes last, after the device made from it.
    if (instance_) vkDestroyInstance(instance_, nullptr);
  }

  // A host-visible buffer, mapped.
  std::pair<VkBuffer, void*> buffer(uint64_t bytes) {
    auto info = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    check(vkCreateBuffer(device_, &info, nullptr, &buffer), "vkCreateBuffer");
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, buffer, &requirements);
    auto allocation = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = requirements.size;
    constexpr VkMemoryPropertyFlags kHost =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
      if ((requirements.memoryTypeBits >> i & 1) &&
          (memory_.memoryTypes[i].propertyFlags & kHost) == kHost) {
        allocation.memoryTypeIndex = i;
        break;
      }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    check(vkAllocateMemory(device_, &allocation, nullptr, &memory), "vkAllocateMemory");
    // Recorded before binding and mapping, so if either throws the destructor still destroys the
    // buffer and frees its memory.
    buffers_.emplace_back(buffer, memory);
    check(vkBindBufferMemory(device_, buffer, memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    check(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    return {buffer, mapped};
  }

  // A pipeline whose binding i holds counts[i] storage buffers and that reads
  // `pushWords` 32-bit push constants, with its set.
  std::pair<VkPipeline, VkPipelineLayout> pipeline(const char* source,
                                                   const std::vector<uint32_t>& counts,
                                                   const std::vector<uint32_t>& specialization,
                                                   VkDescriptorSet* set, uint32_t pushWords = 0) {
    std::vector<uint32_t> code = compile(source);
    auto moduleInfo = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    moduleInfo.codeSize = code.size() * 4;
    moduleInfo.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device_, &moduleInfo, nullptr, &module), "vkCreateShaderModule");
    modules_.push_back(module);
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t i = 0; i < counts.size(); ++i) {
      bindings.push_back(
          {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, counts[i], VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    auto setInfo =
        make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    setInfo.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    check(vkCreateDescriptorSetLayout(device_, &setInfo, nullptr, &setLayout),
          "vkCreateDescriptorSetLayout");
    setLayouts_.push_back(setLayout);
    auto layoutInfo =
        make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    // The range covers 4 bytes per word from offset 0, e.g. 4 bytes for one word; with no words
    // the count is 0 and the pointer goes unread.
    VkPushConstantRange pushRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, 4 * pushWords};
    layoutInfo.pushConstantRangeCount = pushWords > 0 ? 1 : 0;
    layoutInfo.pPushConstantRanges = &pushRange;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    check(vkCreatePipelineLayout(device_, &layoutInfo, nullptr, &layout), "vkCreatePipelineLayout");
    layouts_.push_back(layout);
    std::vector<VkSpecializationMapEntry> entries;
    // Entry i maps constant_id i to bytes 4i to 4i+3 of the data; for kCopy, {window/16, windows}
    // fills kPerWindow and kWindows.
    for (uint32_t i = 0; i < specialization.size(); ++i) entries.push_back({i, 4 * i, 4});
    VkSpecializationInfo specializationInfo{static_cast<uint32_t>(entries.size()), entries.data(),
                                            specialization.size() * 4, specialization.data()};
    auto info = make<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    info.stage =
        make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = &specializationInfo;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
          "vkCreateComputePipelines");
    pipelines_.push_back(pipeline);

    // The pool is made once, on the first pipeline, and shared: at most 8 sets and 256
    // storage-buffer descriptors across all of them; a copy over 4 windows takes 8 of those
    // descriptors.
    if (!descriptorPool_) {
      VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 256};
      auto poolInfo =
          make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
      poolInfo.maxSets = 8;
      poolInfo.poolSizeCount = 1;
      poolInfo.pPoolSizes = &size;
      check(vkCreateDescriptorPool(device_, &poolInfo, nullptr, &descriptorPool_),
            "vkCreateDescriptorPool");
    }
    auto allocation =
        make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocation.descriptorPool = descriptorPool_;
    allocation.descriptorSetCount = 1;
    allocation.pSetLayouts = &setLayout;
    check(vkAllocateDescriptorSets(device_, &allocation, set), "vkAllocateDescriptorSets");
    return {pipeline, layout};
  }

  // Records one dispatch, with `push` as its push constants, once and submits
  // it until `seconds` have passed; the summed GPU seconds and the number of
  // dispatches after one warm-up.
  std::pair<double, int> time(VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set,
                              uint32_t groupsX, uint32_t groupsY, double seconds,
                              const std::vector<uint32_t>& push = {}) {
    VkCommandBuffer commands = newCommandBuffer();
    auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    // The reset is part of the recorded work, so each resubmission starts with both queries
    // unwritten again before the timestamps are written.
    vkCmdResetQueryPool(commands, queries_, 0, 2);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries_, 0);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0,
                            nullptr);
    if (!push.empty()) {
      vkCmdPushConstants(commands, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                         static_cast<uint32_t>(push.size() * 4), push.data());
    }
    vkCmdDispatch(commands, groupsX, groupsY, 1);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queries_, 1);
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");

    double gpu = 0;
    int dispatches = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0;; ++round) {
      submitAndWait(commands);
      uint64_t ticks[2];
      // A stride of 8 bytes matches the 64-bit flag, so ticks[0] and ticks[1] are the two slots;
      // WAIT_BIT blocks until both are available.
      check(vkGetQueryPoolResults(device_, queries_, 0, 2, sizeof(ticks), ticks, 8,
                                  VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
            "vkGetQueryPoolResults");
      if (round == 0) continue;  // warm-up
      // Tick difference times timestampPeriod gives nanoseconds: 2,000,000 ticks at a period of
      // 1.0 adds 0.002 s.
      gpu += double(ticks[1] - ticks[0]) * properties_.limits.timestampPeriod * 1e-9;
      ++dispatches;
      std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
      if (wall.count() >= seconds && dispatches >= 3) break;
    }
    // Freed before returning, so no buffer from time is left when clearFrame resets the pool.
    vkFreeCommandBuffers(device_, commandPool_, 1, &commands);
    return {gpu, dispatches};
  }

  // Makes the width x height BGRA8 target of clearFrame, with the usage of
  // the scenes' colour targets, and its render pass.
  void prepareClear(uint32_t width, uint32_t height) {
    auto imageInfo = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_B8G8R8A8_UNORM;
    imageInfo.extent = {width, height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The usage of the scenes' colour targets.
    imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                      VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    check(vkCreateImage(device_, &imageInfo, nullptr, &image_), "vkCreateImage");
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device_, image_, &requirements);
    auto allocation = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = requirements.size;
    // UINT32_MAX marks that no type has been picked yet.
    allocation.memoryTypeIndex = UINT32_MAX;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
      if (!(requirements.memoryTypeBits >> i & 1)) continue;
      bool local = memory_.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      // The first allowed type is kept as a fallback; the first allowed device-local type replaces
      // it and ends the search.
      if (allocation.memoryTypeIndex == UINT32_MAX || local) allocation.memoryTypeIndex = i;
      if (local) break;
    }
    check(vkAllocateMemory(device_, &allocation, nullptr, &imageMemory_), "vkAllocateMemory");
    check(vkBindImageMemory(device_, image_, imageMemory_, 0), "vkBindImageMemory");
    auto viewInfo = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = image_;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = imageInfo.format;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(device_, &viewInfo, nullptr, &view_), "vkCreateImageView");

    VkAttachmentDescription attachment{};
    attachment.format = imageInfo.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // Clearing on load is the frame's whole work; the undefined initial layout lets each frame
    // discard the previous contents, and the final layout matches the subpass layout so no
    // transition is needed at the end.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    auto passInfo = make<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &attachment;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    check(vkCreateRenderPass(device_, &passInfo, nullptr, &renderPass_), "vkCreateRenderPass");
    auto framebufferInfo = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = renderPass_;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &view_;
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    check(vkCreateFramebuffer(device_, &framebufferInfo, nullptr, &framebuffer_),
          "vkCreateFramebuffer");

    // The render area is the whole target.
    clearArea_ = {{0, 0}, {width, height}};
    clearCommands_ = newCommandBuffer();
  }

  // One frame that only clears the target: recorded anew, submitted and
  // waited for by its fence. Its seconds on the CPU clock.
  double clearFrame() {
    auto start = std::chrono::steady_clock::now();
    check(vkResetCommandPool(device_, commandPool_, 0), "vkResetCommandPool");
    auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    // One-time submit suits a buffer recorded anew for each frame.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(clearCommands_, &begin), "vkBeginCommandBuffer");
    VkClearValue clear{};
    clear.color = {{0.02f, 0.03f, 0.05f, 1.0f}};
    auto passBegin = make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    passBegin.renderPass = renderPass_;
    passBegin.framebuffer = framebuffer_;
    passBegin.renderArea = clearArea_;
    passBegin.clearValueCount = 1;
    passBegin.pClearValues = &clear;
    vkCmdBeginRenderPass(clearCommands_, &passBegin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdEndRenderPass(clearCommands_);
    check(vkEndCommandBuffer(clearCommands_), "vkEndCommandBuffer");
    submitAndWait(clearCommands_);
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return seconds.count();
  }

  VkDevice device() const { return device_; }
  const VkPhysicalDeviceLimits& limits() const { return properties_.limits; }

 private:
  // A primary buffer from the shared pool; callers free it or leave it to the pool's destruction.
  VkCommandBuffer newCommandBuffer() {
    auto allocation =
        make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocation.commandPool = commandPool_;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device_, &allocation, &commands), "vkAllocateCommandBuffers");
    return commands;
  }

  // The fence stays signalled after a wait, so it is reset before each submit; the wait has no
  // timeout.
  void submitAndWait(VkCommandBuffer commands) {
    auto submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    check(vkResetFences(device_, 1, &fence_), "vkResetFences");
    check(vkQueueSubmit(queue_, 1, &submit, fence_), "vkQueueSubmit");
    check(vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  }

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  // Starts at 0 and also serves as the scan cursor when the constructor looks for a queue family.
  uint32_t family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool commandPool_ = VK_NULL_HANDLE;
  VkQueryPool queries_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory imageMemory_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkRenderPass renderPass_ = VK_NULL_HANDLE;
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkRect2D clearArea_{};
  VkCommandBuffer clearCommands_ = VK_NULL_HANDLE;
  // Each buffer with its own memory, destroyed together.
  std::vector<std::pair<VkBuffer, VkDeviceMemory>> buffers_;
  std::vector<VkShaderModule> modules_;
  std::vector<VkDescriptorSetLayout> setLayouts_;
  std::vector<VkPipelineLayout> layouts_;
  std::vector<VkPipeline> pipelines_;
};

// Copies `bytes` between two host-visible buffers with kCopy and returns GB/s counting bytes read
// plus written per dispatch, after checking the target equals the source.
double copyGBps(Plain& plain, uint64_t bytes, double seconds) {
  // Windows of the largest power of two the storage range allows.
  uint64_t window = std::bit_floor(std::min<uint64_t>(plain.limits().maxStorageBufferRange, bytes));
  // Rounded up, so a remainder forms a shorter last window.
  uint32_t windows = static_cast<uint32_t>((bytes + window - 1) / window);
  uint64_t elements = bytes / 16;
  // Each group copies 1024 float4 inside one window, so both the total and each window must be
  // whole groups: 256 MiB is 16777216 float4, or 16384 groups.
  if (elements % 1024 != 0 || (window / 16) % 1024 != 0)
    throw Failure{"the copy size must be whole groups of 1024 float4 per window"};
  auto [source, sourceBytes] = plain.buffer(bytes);
  auto [target, targetBytes] = plain.buffer(bytes);
  // Source all 1s and target all 0s, so the memcmp after timing shows the copy reached every byte.
  std::memset(sourceBytes, 1, bytes);
  std::memset(targetBytes, 0, bytes);
  VkDescriptorSet set = VK_NULL_HANDLE;
  auto [pipeline, layout] = plain.pipeline(kCopy, {windows, windows},
                                           {static_cast<uint32_t>(window / 16), windows}, &set);
  std::vector<VkDescriptorBufferInfo> infos;
  // The source's windows come first, then the target's, so writes[b] points at entry b*windows;
  // w*window is 64-bit since window is.
  for (VkBuffer buffer : {source, target})
    for (uint32_t w = 0; w < windows; ++w)
      infos.push_back({buffer, w * window, std::min(window, bytes - w * window)});
  VkWriteDescriptorSet writes[2];
  for (uint32_t b = 0; b < 2; ++b) {
    writes[b] = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[b].dstSet = set;
    writes[b].dstBinding = b;
    writes[b].descriptorCount = windows;
    writes[b].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[b].pBufferInfo = infos.data() + b * windows;
  }
  vkUpdateDescriptorSets(plain.device(), 2, writes, 0, nullptr);
  uint64_t groups = elements / 1024;
  // The grid is folded into rows of at most 32768 groups, matching the shader's y * numX + x
  // index: 16384 groups run as one row, 65536 as 2 rows of 32768, while 40000 does not fold and
  // throws.
  uint32_t groupsX = static_cast<uint32_t>(std::min<uint64_t>(groups, 32768));
  if (groups % groupsX != 0) throw Failure{"the copy size must fold into whole rows"};
  auto [gpu, dispatches] =
      plain.time(pipeline, layout, set, groupsX, static_cast<uint32_t>(groups / groupsX), seconds);
  if (std::memcmp(sourceBytes, targetBytes, bytes) != 0) throw Failure{"the copy was not exact"};
  // E.g. 256 MiB copied in 10 dispatches totalling 0.1 GPU seconds: 2 x 268435456 x 10 / 0.1 / 1e9
  // = 53.7 GB/s.
  return 2.0 * double(bytes) * dispatches / gpu / 1e9;
}

// GFLOP/s of `source` run by `threads` threads in groups of `threadgroup`
// (its specialisation constant 0), writing one float each, with `push` as its
// push constants; each thread does `fmasPerThread` fused multiply-adds.
double fmaGflops(Plain& plain, const char* source, uint32_t threads, uint32_t threadgroup,
                 const std::vector<uint32_t>& push, double fmasPerThread, double seconds) {
  // Checked before the division below, so a zero group size throws instead of dividing by zero.
  if (threadgroup == 0 || threads % threadgroup != 0)
    throw Failure{"the FMA grid must be whole threadgroups"};
  // The 64-bit product keeps threads x 4 from overflowing 32 bits.
  VkBuffer out = plain.buffer(uint64_t{threads} * 4).first;
  VkDescriptorSet set = VK_NULL_HANDLE;
  auto [pipeline, layout] = plain.pipeline(source, {1}, {threadgroup}, &set,
                                           static_cast<uint32_t>(push.size()));
  VkDescriptorBufferInfo info{out, 0, VK_WHOLE_SIZE};
  auto write = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &info;
  vkUpdateDescriptorSets(plain.device(), 1, &write, 0, nullptr);
  auto [gpu, dispatches] =
      plain.time(pipeline, layout, set, threads / threadgroup, 1, seconds, push);
  // Each fma counts as two flops: the peak's 1048576 threads x 32768 fma x 2 is about 68.7 GFLOP
  // per dispatch.
  return double(threads) * fmasPerThread * 2 * dispatches / gpu / 1e9;
}

}  // namespace

// One Plain serves all three figures; a Failure stops the remaining ones, sets error, leaves
// earlier figures as measured, and unwinds the Plain.
PlainVulkanFigures runPlainVulkan(const std::string& deviceName, const PlainVulkanSizes& sizes,
                                  double seconds) {
  PlainVulkanFigures figures;
  try {
    Plain plain(deviceName);
    figures.copyGBps = copyGBps(plain, sizes.copyBytes, seconds);
    // The push constant is `zero`: the bits of 0.0f.
    figures.fmaPeakGflops = fmaGflops(plain, kFma, kFmaThreads, 256, {0},
                                      double(kFmaIterations) * kFmaPerIteration, seconds);
    // Each iteration of kFmaSame runs 4 rounds over 4 chains, 16 fma, hence iterations x 16.
    figures.fmaSameGflops =
        fmaGflops(plain, kFmaSame, sizes.fmaThreads, sizes.fmaThreadgroup, {sizes.iterations},
                  double(sizes.iterations) * 16, seconds);
  } catch (const Failure& failure) {
    figures.error = failure.what;
  }
  return figures;
}

// The Plain lives behind state_, built in make and used by frame.
struct PlainClearFrames::State {
  Plain plain;
};

// Builds the device and the clear target; on any Failure it sets error and returns nullptr, and
// the partly built frames object and its Plain are destroyed on the way out.
std::unique_ptr<PlainClearFrames> PlainClearFrames::make(const std::string& deviceName,
                                                         uint32_t width, uint32_t height,
                                                         std::string& error) {
  try {
    std::unique_ptr<PlainClearFrames> frames(new PlainClearFrames());
    frames->state_.reset(new State{Plain(deviceName)});
    frames->state_->plain.prepareClear(width, height);
    return frames;
  } catch (const Failure& failure) {
    error = failure.what;
    return nullptr;
  }
}

// Defined here, where State is complete, so destroying state_ can run Plain's destructor.
PlainClearFrames::~PlainClearFrames() = default;

// Returns one clear frame's CPU seconds, or nullopt with error set if a Vulkan call fails.
std::optional<double> PlainClearFrames::frame(std::string& error) {
  try {
    return state_->plain.clearFrame();
  } catch (const Failure& failure) {
    error = failure.what;
    return std::nullopt;
  }
}

}  // namespace ostvale::bench
