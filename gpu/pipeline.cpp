#include "gpu/pipeline.h"

#include <string>

namespace ostvale::gpu {
namespace {

Result<OwnedShaderModule> makeModule(VkDevice device, const Function& function) {
  auto info = vkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  info.codeSize = function.spirv().size() * sizeof(uint32_t);
  info.pCode = function.spirv().data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (VkResult r = vkCreateShaderModule(device, &info, nullptr, &module); r != VK_SUCCESS)
    return Error{"function " + function.name() + ": vkCreateShaderModule failed (" + resultName(r) +
                 ")"};
  return OwnedShaderModule(device, module);
}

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

Result<std::shared_ptr<ComputePipeline>> Device::newComputePipeline(const Function& function) {
  if (function.stage() != FunctionStage::compute)
    return Error{"function " + function.name() + " is not a compute function"};
  std::shared_ptr<ComputePipeline> pipeline(new ComputePipeline());
  auto module = makeModule(device_, function);
  if (!module) return Error{module.error()};
  pipeline->module_ = std::move(*module);
  pipeline->name_ = function.name();
  pipeline->device_ = shared_from_this();
  return pipeline;
}

Result<VkPipeline> ComputePipeline::forWidth(uint32_t width) {
  std::lock_guard lock(mutex_);
  if (auto found = pipelines_.find(width); found != pipelines_.end()) return found->second.get();
  if (width == 0 || width > device_->limits().maxComputeWorkGroupInvocations ||
      width > device_->limits().maxComputeWorkGroupSize[0])
    return Error{"threadgroups of " + std::to_string(width) + " threads exceed the device's limit"};

  VkSpecializationMapEntry entry{0, 0, sizeof(uint32_t)};
  VkSpecializationInfo specialization{1, &entry, sizeof(width), &width};
  auto info = vkInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  // Folded grids finish with a dispatch that starts at a later row.
  info.flags = VK_PIPELINE_CREATE_DISPATCH_BASE_BIT;
  info.stage =
      vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module_.get();
  info.stage.pName = "main";
  info.stage.pSpecializationInfo = &specialization;
  info.layout = device_->computeLayout();
  VkPipeline made = VK_NULL_HANDLE;
  if (VkResult r =
          vkCreateComputePipelines(device_->vk(), VK_NULL_HANDLE, 1, &info, nullptr, &made);
      r != VK_SUCCESS)
    return Error{"function " + name_ + ": vkCreateComputePipelines failed (" + resultName(r) + ")"};
  pipelines_.emplace(width, OwnedPipeline(device_->vk(), made));
  return made;
}

Result<std::shared_ptr<RenderPipeline>> Device::newRenderPipeline(
    const RenderPipelineDescriptor& d) {
  if (d.vertexFunction.stage() != FunctionStage::vertex)
    return Error{"function " + d.vertexFunction.name() + " is not a vertex function"};
  if (d.fragmentFunction.stage() != FunctionStage::fragment)
    return Error{"function " + d.fragmentFunction.name() + " is not a fragment function"};
  std::shared_ptr<RenderPipeline> pipeline(new RenderPipeline());
  pipeline->colorFormat_ = d.colorFormat;
  pipeline->depthFormat_ = d.depthFormat;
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

  auto vertexInput = vkInfo<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly = vkInfo<VkPipelineInputAssemblyStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  auto viewport = vkInfo<VkPipelineViewportStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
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
  depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;

  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                              VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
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

  VkDynamicState dynamicStates[] = {
      VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
      VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP};
  auto dynamic = vkInfo<VkPipelineDynamicStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = static_cast<uint32_t>(std::size(dynamicStates));
  dynamic.pDynamicStates = dynamicStates;

  VkFormat colorFormat = vkFormat(d.colorFormat);
  auto rendering =
      vkInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &colorFormat;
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
  info.layout = renderLayout();
  VkPipeline made = VK_NULL_HANDLE;
  if (VkResult r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &made);
      r != VK_SUCCESS)
    return Error{std::string("vkCreateGraphicsPipelines failed (") + resultName(r) + ")"};
  pipeline->pipeline_ = OwnedPipeline(device_, made);
  pipeline->device_ = shared_from_this();
  return pipeline;
}

}  // namespace ostvale::gpu
