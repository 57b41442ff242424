/*
 * Records a render pass's commands. Binding a pipeline first checks it against the pass's
 * attachment formats. Depth state is dynamic and set directly. Vertex and fragment arguments
 * gather in one table applied just before each draw, and ending closes dynamic rendering. Every
 * call does nothing without an owner.
 */
#include "gpu/command.h"
#include "gpu/encoder.h"

namespace ostvale::gpu {

// A pipeline whose colour format or depth presence differs from the pass fails the owning command
// buffer and leaves the previous pipeline bound. owner_ retains the pipeline because the bound
// handle is used after this call.
void RenderCommandEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipeline>& pipeline) {
  if (!owner_ || !owner_->recording()) return;
  if (!pipeline) return owner_->fail("no render pipeline");
  if (pipeline->colorFormat() != colorFormat_ || pipeline->depthFormat().has_value() != hasDepth_)
    return owner_->fail("the pipeline's attachment formats differ from the render pass's");
  pipeline_ = pipeline;
  owner_->retain(pipeline);
  vkCmdBindPipeline(owner_->recorder().commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->vk());
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilState& state) {
  if (!owner_ || !owner_->recording()) return;
  VkCompareOp compare = state.compare == CompareFunction::less        ? VK_COMPARE_OP_LESS
                        : state.compare == CompareFunction::lessEqual ? VK_COMPARE_OP_LESS_OR_EQUAL
                                                                      : VK_COMPARE_OP_ALWAYS;
  // Vulkan writes depth only while the test is enabled, so enabling writes forces the test on;
  // with ALWAYS and writes on, every fragment passes and writes its depth. Compare functions other
  // than less and lessEqual become ALWAYS.
  bool test = compare != VK_COMPARE_OP_ALWAYS || state.writeEnabled;
  VkCommandBuffer commands = owner_->recorder().commands();
  vkCmdSetDepthTestEnable(commands, test ? VK_TRUE : VK_FALSE);
  vkCmdSetDepthWriteEnable(commands, state.writeEnabled ? VK_TRUE : VK_FALSE);
  vkCmdSetDepthCompareOp(commands, compare);
}

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                           uint32_t index) {
  // Vertex and fragment calls fill the same argument table, matching a layout that gives each
  // binding to both stages, so index 2 set here is also what the fragment function reads at index
  // 2.
  if (owner_) arguments_.setBuffer(*owner_, buffer, offset, index);
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, size_t length, uint32_t index) {
  if (owner_) arguments_.setBytes(*owner_, bytes, length, index);
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                             uint32_t index) {
  if (owner_) arguments_.setBuffer(*owner_, buffer, offset, index);
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, size_t length, uint32_t index) {
  if (owner_) arguments_.setBytes(*owner_, bytes, length, index);
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture,
                                              uint32_t index) {
  if (owner_) arguments_.setTexture(*owner_, texture, index);
}

void RenderCommandEncoder::setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler,
                                                   uint32_t index) {
  if (owner_) arguments_.setSampler(*owner_, sampler, index);
}

void RenderCommandEncoder::drawPrimitives(uint32_t vertexStart, uint32_t vertexCount,
                                          uint32_t instanceCount, uint32_t baseInstance) {
  if (!owner_) return;
  // An ended encoder fails the command buffer even if recording has stopped. Otherwise the
  // arguments are applied with a zero grid size, and a failed apply skips the draw.
  if (ended_) return owner_->fail("draw on an ended render encoder");
  if (!owner_->recording()) return;
  if (!pipeline_) return owner_->fail("draw without a render pipeline");
  if (!arguments_.apply(*owner_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->layout(),
                        Size{0, 0, 0}))
    return;
  // vkCmdDraw takes the counts before the starts, hence the reordered arguments.
  vkCmdDraw(owner_->recorder().commands(), vertexCount, instanceCount, vertexStart, baseInstance);
}

void RenderCommandEncoder::endEncoding() {
  if (!owner_ || ended_) return;
  ended_ = true;
  // The pass was opened with the encoder; it is closed even after a failure
  // (the buffer is then never submitted).
  vkCmdEndRendering(owner_->recorder().commands());
  owner_->encoding_ = false;
}

}  // namespace ostvale::gpu
