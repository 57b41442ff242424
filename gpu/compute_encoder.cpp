/*
 * Records compute work into the command buffer that owns the encoder. The setters hand each
 * binding to the argument list, which records it against the owner. Every dispatch overload
 * reduces its grid to three threadgroup counts, a threadgroup size and a total thread count, then
 * calls dispatch. dispatch checks them, picks a pipeline variant, binds it with the arguments and
 * records the work. Problems are never returned but recorded on the owner with fail, and
 * endEncoding frees the owner's single encoder slot for the next encoder.
 */
#include <string>

#include "gpu/command.h"
#include "gpu/encoder.h"

namespace ostvale::gpu {

void ComputeCommandEncoder::setComputePipelineState(
    const std::shared_ptr<ComputePipeline>& pipeline) {
  // Without an owner every call does nothing; the same guard opens each method below.
  if (!owner_) return;
  if (!pipeline) return owner_->fail("no compute pipeline");
  pipeline_ = pipeline;
  owner_->retain(pipeline);
}

void ComputeCommandEncoder::setBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                      uint32_t index) {
  if (owner_) arguments_.setBuffer(*owner_, buffer, offset, index);
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t length, uint32_t index) {
  if (owner_) arguments_.setBytes(*owner_, bytes, length, index);
}

void ComputeCommandEncoder::setTexture(const std::shared_ptr<Texture>& texture, uint32_t index) {
  if (owner_) arguments_.setTexture(*owner_, texture, index);
}

void ComputeCommandEncoder::setSamplerState(const std::shared_ptr<SamplerState>& sampler,
                                            uint32_t index) {
  if (owner_) arguments_.setSampler(*owner_, sampler, index);
}

void ComputeCommandEncoder::dispatchThreads(Size threads, Size size) {
  if (!owner_) return;
  if (size.width == 0 || size.height == 0 || size.depth == 0)
    return owner_->fail("threadgroups of 0 threads");
  // Rounds up: 1000 threads in groups of 256 gives (1000 + 255) / 256 = 4 groups, room for 1024
  // threads in a grid of 1000.
  auto groups = [](uint64_t n, uint32_t per) { return (n + per - 1) / per; };
  dispatch({groups(threads.width, size.width), groups(threads.height, size.height),
            groups(threads.depth, size.depth)},
           size, {threads.width, threads.height, threads.depth});
}

void ComputeCommandEncoder::dispatchThreadgroups(Size threadgroups, Size size) {
  if (!owner_) return;
  // The products are taken in 64 bits, so a grid past 32 bits reaches the range check in dispatch
  // instead of wrapping.
  dispatch({threadgroups.width, threadgroups.height, threadgroups.depth}, size,
           {uint64_t{threadgroups.width} * size.width, uint64_t{threadgroups.height} * size.height,
            uint64_t{threadgroups.depth} * size.depth});
}

void ComputeCommandEncoder::dispatchThreads(uint64_t threads, uint32_t threadsPerThreadgroup) {
  if (!owner_) return;
  if (threadsPerThreadgroup == 0) return owner_->fail("threadgroups of 0 threads");
  dispatch({(threads + threadsPerThreadgroup - 1) / threadsPerThreadgroup, 1, 1},
           Size{threadsPerThreadgroup, 1, 1}, {threads, 1, 1});
}

void ComputeCommandEncoder::dispatchThreadgroups(uint64_t threadgroups,
                                                 uint32_t threadsPerThreadgroup) {
  if (!owner_) return;
  dispatch({threadgroups, 1, 1}, Size{threadsPerThreadgroup, 1, 1},
           {threadgroups * threadsPerThreadgroup, 1, 1});
}

void ComputeCommandEncoder::dispatch(std::array<uint64_t, 3> groups, Size size,
                                     std::array<uint64_t, 3> threads) {
  if (ended_) return owner_->fail("dispatch on an ended encoder");
  // A buffer that is committed or has failed ignores further dispatches without recording another
  // failure.
  if (!owner_->recording()) return;
  if (!pipeline_) return owner_->fail("dispatch without a compute pipeline");
  // An empty grid, such as dispatchThreads with 0 threads, records nothing and is not a failure.
  if (groups[0] == 0 || groups[1] == 0 || groups[2] == 0) return;
  // The grid is handed to the arguments as 32-bit sizes, so each dimension must fit in 32 bits.
  for (uint64_t t : threads)
    if (t > UINT32_MAX)
      return owner_->fail("a grid of " + std::to_string(t) +
                          " threads in one dimension is beyond 32-bit indices");
  const VkPhysicalDeviceLimits& limits = owner_->device().limits();
  // A one-dimensional grid of more threadgroups than a dispatch takes is
  // folded into rows (shaders/grid.glsl unfolds it); other grids must fit.
  bool oneDimensional = threads[1] == 1 && threads[2] == 1;
  // Example: groups[0] = 3 * kFoldWidth + 5 with y and z of 1, above the x limit, folds into 4
  // rows and fits only if 4 is within the y limit.
  bool fold = oneDimensional && groups[0] > limits.maxComputeWorkGroupCount[0];
  uint64_t rows = (groups[0] + kFoldWidth - 1) / kFoldWidth;
  bool fits = fold ? rows <= limits.maxComputeWorkGroupCount[1]
                   : groups[0] <= limits.maxComputeWorkGroupCount[0] &&
                         groups[1] <= limits.maxComputeWorkGroupCount[1] &&
                         groups[2] <= limits.maxComputeWorkGroupCount[2];
  if (!fits)
    return owner_->fail("a grid of " + std::to_string(groups[0]) + "x" + std::to_string(groups[1]) +
                        "x" + std::to_string(groups[2]) +
                        " threadgroups is beyond the device's dispatch limits");
  // True when the groups cover the grid exactly; the 1000-thread grid above has 4 * 256 = 1024 and
  // is not whole, while dispatchThreadgroups always is.
  bool whole = threads[0] == groups[0] * size.width && threads[1] == groups[1] * size.height &&
               threads[2] == groups[2] * size.depth;
  auto pipeline = pipeline_->variant(size, whole);
  if (!pipeline) return owner_->fail(pipeline.error());

  VkCommandBuffer commands = owner_->recorder().commands();
  fullBarrier(commands);
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
  Size grid{static_cast<uint32_t>(threads[0]), static_cast<uint32_t>(threads[1]),
            static_cast<uint32_t>(threads[2])};
  // On a false return the dispatch is left out; the barrier and pipeline bind are already
  // recorded.
  if (!arguments_.apply(*owner_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_->layout(), grid)) return;
  if (!fold) {
    vkCmdDispatch(commands, static_cast<uint32_t>(groups[0]), static_cast<uint32_t>(groups[1]),
                  static_cast<uint32_t>(groups[2]));
    return;
  }
  // Whole rows of kFoldWidth threadgroups, then the rest as one more row.
  auto wholeRows = static_cast<uint32_t>(groups[0] / kFoldWidth);
  auto rest = static_cast<uint32_t>(groups[0] % kFoldWidth);
  // For the example above: one dispatch of kFoldWidth by 3 groups, then 5 groups based at row 3,
  // so their workgroup IDs continue where the whole rows end.
  vkCmdDispatch(commands, kFoldWidth, wholeRows, 1);
  if (rest > 0) vkCmdDispatchBase(commands, 0, wholeRows, 0, rest, 1, 1);
}

void ComputeCommandEncoder::endEncoding() {
  if (!owner_ || ended_) return;
  ended_ = true;
  // Clearing the owner's flag lets the next encoder open; a second call does nothing.
  owner_->encoding_ = false;
}

}  // namespace ostvale::gpu
