/*
 * Turns compiled functions into Vulkan compute and graphics pipelines for a Device. Each pipeline
 * first gets a PipelineLayout from makeLayout. makeLayout checks every function against the device
 * with functionFault, merges their bindings into one descriptor set visible to all stages, and
 * adds a fixed-size push-constant range; shader modules come from makeModule. A render pipeline is
 * built once, with viewport, scissor and depth state left dynamic for the encoder. Compute
 * pipelines are built per threadgroup size and bounds-check flag through specialisation constants
 * and cached in variants_ under mutex_; one variant is built at creation so a driver rejection
 * surfaces at once.
 */
#include "gpu/pipeline.h"

#include <algorithm>
#include <string>

#include "gpu/arguments.h"

namespace ostvale::gpu {
namespace {

// Wraps the function's SPIR-V words in a shader module. codeSize is in bytes, so a 300-word binary
// gives 1200. A failure names the function before the Vulkan reason.
Result<OwnedShaderModule> makeModule(VkDevice device, const Function& function) {
  auto info = vkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  info.codeSize = function.spirv().size() * sizeof(uint32_t);
  info.pCode = function.spirv().data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (VkResult r = vkCreateShaderModule(device, &info, nullptr, &module); r != VK_SUCCESS)
    return Error{"function " + function.name() + ": " +
                 vulkanError("vkCreateShaderModule", r).reason};
  return OwnedShaderModule(device, module);
}

// The final return is reached only by a value that no case matches, which is then treated as a
// storage buffer.
VkDescriptorType descriptorType(BindingKind kind) {
  switch (kind) {
    case BindingKind::storageBuffer:
      return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingKind::uniformBlock:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingKind::sampledTexture:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingKind::storageTexture:
      return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case BindingKind::sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
  }
  return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// Why a function cannot be used on this device as written; nothing when it can.
std::optional<std::string> functionFault(const Device& device, const Function& function,
                                         const ShaderInterface& s) {
  // Capabilities are checked first, so a function needing a feature the device lacks reports that
  // rather than a later binding or size problem.
  if (auto missing = missingFeature(s.capabilities, device.features()))
    return "function " + function.name() + " needs " + *missing + ", which " + device.name() +
           " does not offer";
  // Each binding must fall in its kind's slice of the argument table. Buffers and uniform blocks
  // take 0 up to kArgumentIndexCount, both texture kinds take the kTextureIndexCount slots from
  // kTextureBinding, and every other kind takes the kSamplerIndexCount slots from kSamplerBinding.
  for (const ShaderBinding& b : s.bindings) {
    bool argument = b.kind == BindingKind::storageBuffer || b.kind == BindingKind::uniformBlock;
    bool texture = b.kind == BindingKind::sampledTexture || b.kind == BindingKind::storageTexture;
    bool inRange =
        argument ? b.binding < kArgumentIndexCount
        : texture
            ? b.binding >= kTextureBinding && b.binding < kTextureBinding + kTextureIndexCount
            : b.binding >= kSamplerBinding && b.binding < kSamplerBinding + kSamplerIndexCount;
    if (!inRange)
      return "function " + function.name() + ": binding " + std::to_string(b.binding) +
             " lies outside the layer's argument table (declare arguments with "
             "shaders/arguments.glsl)";
  }
  // Push constants are per-index value slots below kGridOffset, and the member at kGridOffset
  // itself is exempt. Any other member fails if it starts at or past kGridOffset, starts off a
  // multiple of kValueSlotBytes, or is wider than one slot.
  for (const PushMember& m : s.pushMembers) {
    if (m.offset == kGridOffset) continue;  // the grid's size, written by the layer
    if (m.offset >= kGridOffset || m.offset % kValueSlotBytes != 0 || m.bytes > kValueSlotBytes)
      return "function " + function.name() + ": a push constant at byte " +
             std::to_string(m.offset) + " is not a VALUE of up to 8 bytes at 8 x its index";
  }
  const VkPhysicalDeviceLimits& limits = device.limits();
  if (s.threadgroupMemoryBytes > limits.maxComputeSharedMemorySize)
    return "function " + function.name() + " uses " + std::to_string(s.threadgroupMemoryBytes) +
           " bytes of threadgroup memory; " + device.name() + " offers " +
           std::to_string(limits.maxComputeSharedMemorySize);
  if (auto size = s.fixedThreadgroup) {
    // The product is taken in 64 bits because 65536 x 65536 x 1 would wrap to 0 in 32 bits and
    // pass the invocation check. Each axis is also checked alone, since a size can fit the total
    // yet exceed one axis, e.g. 2048 x 1 x 1 against a width limit of 1024.
    uint64_t threads = uint64_t{(*size)[0]} * (*size)[1] * (*size)[2];
    if (threads > limits.maxComputeWorkGroupInvocations ||
        (*size)[0] > limits.maxComputeWorkGroupSize[0] ||
        (*size)[1] > limits.maxComputeWorkGroupSize[1] ||
        (*size)[2] > limits.maxComputeWorkGroupSize[2])
      return "function " + function.name() + " fixes threadgroups of " + std::to_string(threads) +
             " threads, more than " + device.name() + " allows";
  }
  return std::nullopt;
}

// The layout of a pipeline whose stages read `functions`: one descriptor set,
// the union of their bindings, and the push-constant block.
Result<PipelineLayout> makeLayout(const Device& device,
                                  const std::vector<const Function*>& functions,
                                  VkShaderStageFlags stages) {
  // `made` gathers merged bindings and push members from all functions before any Vulkan object is
  // created, so an inconsistent pair fails without creating anything.
  PipelineLayout made;
  made.stages = stages;
  for (const Function* function : functions) {
    auto interface = function->interface();
    if (!interface) return Error{interface.error()};
    if (auto fault = functionFault(device, *function, *interface)) return Error{*fault};
    for (ShaderBinding b : interface->bindings) {
      // A binding declared with the window-count marker is sized for this device before
      // comparison, so two functions that both use the marker agree on its count.
      if (b.countSpec == kWindowCount) b.count = device.windowCount();
      // Bindings are merged by number. The first declaration is kept, and a later one must match
      // its kind and count. The larger byte size wins, so a block seen as 64 bytes in one stage
      // and 128 in the other is recorded as 128.
      auto same = std::find_if(made.bindings.begin(), made.bindings.end(),
                               [&](const ShaderBinding& m) { return m.binding == b.binding; });
      if (same == made.bindings.end()) {
        made.bindings.push_back(b);
      } else if (same->kind != b.kind || same->count != b.count) {
        return Error{"the vertex and fragment functions declare binding " +
                     std::to_string(b.binding) + " differently"};
      } else {
        same->bytes = std::max(same->bytes, b.bytes);
      }
    }
    // Push members from every function are appended in function order.
    for (const PushMember& m : interface->pushMembers) made.pushMembers.push_back(m);
  }
  // Sorting by number gives the set layout ascending bindings, whichever function declared them
  // first.
  std::sort(made.bindings.begin(), made.bindings.end(),
            [](const ShaderBinding& a, const ShaderBinding& b) { return a.binding < b.binding; });

  // Every stage reads its descriptors from the same per-stage budget.
  const VkPhysicalDeviceLimits& limits = device.limits();
  // Descriptors are totalled per kind, indexed by the kind's enum value, and array bindings count
  // in full: a texture array of 16 adds 16 to the textures total.
  uint32_t counts[5] = {};
  for (const ShaderBinding& b : made.bindings) counts[static_cast<int>(b.kind)] += b.count;
  struct Budget {
    BindingKind kind;
    uint32_t limit;
    const char* what;
  };
  const Budget budgets[] = {
      {BindingKind::storageBuffer, limits.maxPerStageDescriptorStorageBuffers, "storage buffers"},
      {BindingKind::uniformBlock, limits.maxPerStageDescriptorUniformBuffers, "uniform blocks"},
      {BindingKind::sampledTexture, limits.maxPerStageDescriptorSampledImages, "textures"},
      {BindingKind::storageTexture, limits.maxPerStageDescriptorStorageImages, "written textures"},
      {BindingKind::sampler, limits.maxPerStageDescriptorSamplers, "samplers"},
  };
  // The first kind whose total exceeds its limit ends the build, reporting the count needed and
  // the device's limit.
  for (const Budget& budget : budgets) {
    uint32_t used = counts[static_cast<int>(budget.kind)];
    if (used > budget.limit)
      return Error{"the pipeline needs " + std::to_string(used) + " " + budget.what + "; " +
                   device.name() + " allows " + std::to_string(budget.limit) + " per stage"};
  }

  // Every binding is made visible to all stages of the pipeline, not only to the stage that
  // declared it, and no immutable samplers are used.
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const ShaderBinding& b : made.bindings)
    bindings.push_back({b.binding, descriptorType(b.kind), b.count, stages, nullptr});
  auto setInfo =
      vkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
  setInfo.pBindings = bindings.data();
  VkDescriptorSetLayout set = VK_NULL_HANDLE;
  if (VkResult r = vkCreateDescriptorSetLayout(device.vk(), &setInfo, nullptr, &set);
      r != VK_SUCCESS)
    return vulkanError("vkCreateDescriptorSetLayout", r);
  // From here the set layout is held by `made`, so it goes with `made` if the pipeline layout
  // fails below.
  made.setLayout = OwnedSetLayout(device.vk(), set);

  // One push-constant range of kPushBlockBytes from offset 0 covers all stages, whatever members
  // the functions declared, so every pipeline shares the same push layout.
  VkPushConstantRange range{stages, 0, kPushBlockBytes};
  auto info = vkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = 1;
  info.pSetLayouts = &set;
  info.pushConstantRangeCount = 1;
  info.pPushConstantRanges = &range;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  if (VkResult r = vkCreatePipelineLayout(device.vk(), &info, nullptr, &layout); r != VK_SUCCESS)
    return vulkanError("vkCreatePipelineLayout", r);
  made.layout = OwnedPipelineLayout(device.vk(), layout);
  return made;
}

// The trailing return is reached only by a value that no case matches.
VkBlendFactor vkFactor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::one:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::sourceAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

}  // namespace

// Runs the stage check, then the layout, the shader module and the fixed threadgroup size. Any
// failure returns before the pipeline is handed out, so no caller receives a partly built one.
Result<std::shared_ptr<ComputePipeline>> Device::newComputePipeline(const Function& function) {
  if (function.stage() != FunctionStage::compute)
    return Error{"function " + function.name() + " is not a compute function"};
  std::shared_ptr<ComputePipeline> pipeline(new ComputePipeline());
  // The pipeline holds its Device by shared pointer, keeping the device alive at least as long as
  // the pipeline.
  pipeline->device_ = shared_from_this();
  pipeline->name_ = function.name();
  auto layout = makeLayout(*this, {&function}, VK_SHADER_STAGE_COMPUTE_BIT);
  if (!layout) return Error{layout.error()};
  pipeline->layout_ = std::move(*layout);
  auto module = makeModule(device_, function);
  if (!module) return Error{module.error()};
  pipeline->module_ = std::move(*module);
  // A shader that fixes its threadgroup size pins every variant to that size; build refuses any
  // other size.
  if (auto fixed = function.interface()->fixedThreadgroup)
    pipeline->fixed_ = Size{(*fixed)[0], (*fixed)[1], (*fixed)[2]};
  // Build one variant now, so a function the driver rejects fails here.
  Size first =
      pipeline->fixed_.value_or(Size{std::min(64u, limits_.maxComputeWorkGroupSize[0]), 1, 1});
  // The first variant uses the fixed size or, failing that, 64 x 1 x 1 capped by the device's
  // width limit: a device allowing 32 wide gets 32 x 1 x 1. It is built with wholeThreadgroups
  // false.
  if (auto built = pipeline->variant(first, false); !built) return Error{built.error()};
  return pipeline;
}

// Returns the cached pipeline keyed by width, height, depth and the flag, or builds and caches it.
// mutex_ is held across the build, so two threads asking for the same new size build it once. The
// handle is owned by variants_ and lives as long as this ComputePipeline.
Result<VkPipeline> ComputePipeline::variant(Size size, bool wholeThreadgroups) {
  std::lock_guard lock(mutex_);
  auto key = std::tuple{size.width, size.height, size.depth, wholeThreadgroups};
  if (auto found = variants_.find(key); found != variants_.end()) return found->second.get();
  return build(size, wholeThreadgroups);
}

// Must run with mutex_ held, since it inserts into variants_. A fixed shader size must be
// requested exactly. Otherwise the size must be non-zero and within the total and per-axis limits:
// 32 x 32 x 2 = 2048 threads is refused where maxComputeWorkGroupInvocations is 1024.
Result<VkPipeline> ComputePipeline::build(Size size, bool wholeThreadgroups) {
  const VkPhysicalDeviceLimits& limits = device_->limits();
  uint64_t threads = uint64_t{size.width} * size.height * size.depth;
  if (fixed_ &&
      (fixed_->width != size.width || fixed_->height != size.height || fixed_->depth != size.depth))
    return Error{"function " + name_ + " fixes threadgroups of " + std::to_string(fixed_->width) +
                 "x" + std::to_string(fixed_->height) + "x" + std::to_string(fixed_->depth) +
                 " threads"};
  if (threads == 0 || threads > limits.maxComputeWorkGroupInvocations ||
      size.width > limits.maxComputeWorkGroupSize[0] ||
      size.height > limits.maxComputeWorkGroupSize[1] ||
      size.depth > limits.maxComputeWorkGroupSize[2])
    return Error{"threadgroups of " + std::to_string(size.width) + "x" +
                 std::to_string(size.height) + "x" + std::to_string(size.depth) +
                 " threads are beyond the device's limits"};

  // These become specialisation constants 0 to 6, in this order: threadgroup width, height and
  // depth, the whole-threadgroups flag as 1 or 0, the device's window bytes and window count, and
  // kFoldWidth. Shaders read them by these IDs, so the order must not change.
  const uint32_t values[] = {size.width,
                             size.height,
                             size.depth,
                             wholeThreadgroups ? 1u : 0u,
                             device_->windowBytes(),
                             device_->windowCount(),
                             kFoldWidth};
  VkSpecializationMapEntry entries[std::size(values)];
  // Constant i sits at byte 4 x i of `values`, so constant 3, the flag, is read from bytes 12 to
  // 15.
  for (uint32_t i = 0; i < std::size(values); ++i)
    entries[i] = {i, static_cast<uint32_t>(i * sizeof(uint32_t)), sizeof(uint32_t)};
  VkSpecializationInfo specialization{static_cast<uint32_t>(std::size(values)), entries,
                                      sizeof(values), values};
  auto info = vkInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  // A folded grid ends with a dispatch that starts at a later row.
  info.flags = VK_PIPELINE_CREATE_DISPATCH_BASE_BIT;
  info.stage =
      vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module_.get();
  info.stage.pName = "main";
  info.stage.pSpecializationInfo = &specialization;
  info.layout = layout_.layout.get();
  VkPipeline made = VK_NULL_HANDLE;
  if (VkResult r =
          vkCreateComputePipelines(device_->vk(), VK_NULL_HANDLE, 1, &info, nullptr, &made);
      r != VK_SUCCESS)
    return Error{"function " + name_ + ": " + vulkanError("vkCreateComputePipelines", r).reason};
  // Only a successful build is cached, so a rejected size is tried again on the next request.
  variants_.emplace(std::tuple{size.width, size.height, size.depth, wholeThreadgroups},
                    OwnedPipeline(device_->vk(), made));
  return made;
}

// Checks the descriptor before creating anything. The two functions must be vertex and fragment
// functions, the colour format must not be Depth32Float, and a depth format, when given, must be
// Depth32Float.
Result<std::shared_ptr<RenderPipeline>> Device::newRenderPipeline(
    const RenderPipelineDescriptor& d) {
  if (d.vertexFunction.stage() != FunctionStage::vertex)
    return Error{"function " + d.vertexFunction.name() + " is not a vertex function"};
  if (d.fragmentFunction.stage() != FunctionStage::fragment)
    return Error{"function " + d.fragmentFunction.name() + " is not a fragment function"};
  if (d.colorFormat == PixelFormat::depth32Float)
    return Error{"Depth32Float is not a colour format"};
  if (d.depthFormat && *d.depthFormat != PixelFormat::depth32Float)
    return Error{std::string(formatName(*d.depthFormat)) + " is not a depth format"};
  // The formats are kept so that the render encoder can match this pipeline against its pass.
  std::shared_ptr<RenderPipeline> pipeline(new RenderPipeline());
  pipeline->device_ = shared_from_this();
  pipeline->colorFormat_ = d.colorFormat;
  pipeline->depthFormat_ = d.depthFormat;
  // Both functions share one layout visible to both stages, so a binding number used by each must
  // be declared alike.
  auto layout = makeLayout(*this, {&d.vertexFunction, &d.fragmentFunction},
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);
  if (!layout) return Error{layout.error()};
  pipeline->layout_ = std::move(*layout);
  auto vertex = makeModule(device_, d.vertexFunction);
  if (!vertex) return Error{vertex.error()};
  pipeline->vertex_ = std::move(*vertex);
  auto fragment = makeModule(device_, d.fragmentFunction);
  if (!fragment) return Error{fragment.error()};
  pipeline->fragment_ = std::move(*fragment);

  VkPipelineShaderStageCreateInfo stages[2] = {
      vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
      vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = pipeline->vertex_.get();
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = pipeline->fragment_.get();
  stages[1].pName = "main";

  // The vertex input state stays empty, so no vertex buffers or attributes are bound.
  auto vertexInput = vkInfo<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly = vkInfo<VkPipelineInputAssemblyStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  auto viewport = vkInfo<VkPipelineViewportStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  // One viewport and one scissor are declared; their rectangles are dynamic state set while
  // encoding.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  auto raster = vkInfo<VkPipelineRasterizationStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  auto multisample = vkInfo<VkPipelineMultisampleStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  auto depth = vkInfo<VkPipelineDepthStencilStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  // Depth test and write stay off here with an ALWAYS compare, but all three are listed as dynamic
  // state below, so setDepthStencilState decides them per encoder.
  depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;

  // Zero-initialised, so without `blending` the attachment has blending off and writes all four
  // channels as produced.
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                              VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Colour and alpha both use ADD, the only BlendOperation, so the state's operation fields need
  // no mapping. With the default factors, one and zero, the result equals the source.
  if (d.blending) {
    attachment.blendEnable = VK_TRUE;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcColorBlendFactor = vkFactor(d.blending->sourceRGB);
    attachment.dstColorBlendFactor = vkFactor(d.blending->destinationRGB);
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = vkFactor(d.blending->sourceAlpha);
    attachment.dstAlphaBlendFactor = vkFactor(d.blending->destinationAlpha);
  }
  auto blend = vkInfo<VkPipelineColorBlendStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend.attachmentCount = 1;
  blend.pAttachments = &attachment;

  // Their static values above are ignored; the command buffer must set these five states before a
  // draw.
  VkDynamicState dynamicStates[] = {
      VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
      VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP};
  auto dynamic = vkInfo<VkPipelineDynamicStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = static_cast<uint32_t>(std::size(dynamicStates));
  dynamic.pDynamicStates = dynamicStates;

  // The pipeline targets dynamic rendering with no render pass object, only attachment formats, so
  // a pass must use these same formats.
  VkFormat colorFormat = vkFormat(d.colorFormat);
  auto rendering =
      vkInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &colorFormat;
  // Without a depth format, the depth attachment format stays zero, which means no depth
  // attachment.
  if (d.depthFormat) rendering.depthAttachmentFormat = vkFormat(*d.depthFormat);

  auto info = vkInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = pipeline->layout_.layout.get();
  VkPipeline made = VK_NULL_HANDLE;
  if (VkResult r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &made);
      r != VK_SUCCESS)
    return vulkanError("vkCreateGraphicsPipelines", r);
  // The RenderPipeline owns its VkPipeline alongside the layout and both shader modules it was
  // built from.
  pipeline->pipeline_ = OwnedPipeline(device_, made);
  return pipeline;
}

}  // namespace ostvale::gpu
