#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/gpu/gpu_fixture.h"

namespace ostvale::gpu {
namespace {

using testing::GpuTest;

TEST_F(GpuTest, DefaultDeviceIsSharedAndDescribed) {
  auto again = Device::systemDefault();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), device_.get()) << "one device for the whole process";
  EXPECT_FALSE(device_->name().empty());
  EXPECT_EQ(defaultDeviceName(), device_->name());
  // This machine's device is lavapipe, a CPU device, hence unified memory.
  EXPECT_EQ(device_->kind(), DeviceKind::cpu);
  EXPECT_TRUE(device_->hasUnifiedMemory());
  EXPECT_TRUE(device_->rejectedDevices().empty());
  EXPECT_GE(device_->maxBufferLength(), uint64_t{536870912})
      << "the copy test needs 512 MiB buffers";
  EXPECT_GE(uint64_t{device_->windowBytes()} * device_->windowCount(), uint64_t{536870912})
      << "and reaches them in one dispatch";
  EXPECT_GT(device_->limits().timestampPeriod, 0.0f);
}

TEST_F(GpuTest, BuffersOfBothStorageModes) {
  auto shared = device_->newBuffer(4096, StorageMode::shared);
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_NE((*shared)->contents(), nullptr);
  auto priv = device_->newBuffer(4096, StorageMode::privateStorage);
  ASSERT_TRUE(priv) << priv.error();
  EXPECT_EQ((*priv)->contents(), nullptr);
  const char bytes[] = "seven";
  auto copied = device_->newBuffer(bytes, sizeof(bytes), StorageMode::shared);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_STREQ(static_cast<const char*>((*copied)->contents()), "seven");
  EXPECT_FALSE(device_->newBuffer(bytes, sizeof(bytes), StorageMode::privateStorage));

  EXPECT_FALSE(device_->newBuffer(0, StorageMode::shared));
  auto huge = device_->newBuffer(device_->maxBufferLength() + 1, StorageMode::shared);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("exceeds"), std::string::npos) << huge.error();
}

// The promise that validation errors fail tests holds only if the layer is
// loaded and its messages reach the counter: provoke misuse of the API, a
// missing barrier (synchronisation validation) and a write past a buffer's
// end (GPU-assisted validation), each when the group enabled it.
TEST_F(GpuTest, ValidationLayerReportsMisuse) {
  if (!testing::validationRequested())
    GTEST_SKIP() << "runs under the gpu test group's validation layer";
  uint64_t before = validationErrorCount();
  auto info = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = 0;  // invalid: a buffer must have a size
  info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (vkCreateBuffer(device_->vk(), &info, nullptr, &buffer) == VK_SUCCESS)
    vkDestroyBuffer(device_->vk(), buffer, nullptr);
  EXPECT_GT(validationErrorCount(), before) << "API misuse";

  const char* enables = std::getenv("VK_LAYER_ENABLES");
  auto enabled = [&](const char* feature) { return enables && std::strstr(enables, feature); };
  auto target = sharedBuffer(256);
  ASSERT_TRUE(target);
  if (enabled("SYNCHRONIZATION_VALIDATION")) {
    before = validationErrorCount();
    auto cb = commandBuffer();
    cb->encodeLayerWork([&](VkCommandBuffer commands) {
      vkCmdFillBuffer(commands, target->vk(), 0, 256, 1);
      vkCmdFillBuffer(commands, target->vk(), 0, 256, 2);  // no barrier in between
    });
    run(*cb);
    EXPECT_GT(validationErrorCount(), before) << "a missing barrier";
  }
  if (enabled("GPU_ASSISTED")) {
    before = validationErrorCount();
    auto overrun = computePipeline(R"(#version 460
#include "arguments.glsl"
#ifdef COMPUTE_overrun
layout(local_size_x = 64) in;
BUFFER(0, writeonly, uint, words)
void main() { words[gl_LocalInvocationIndex + 60u] = 1u; }
#endif
)",
                                   "overrun");
    ASSERT_TRUE(overrun);
    auto cb = runCompute([&](ComputeCommandEncoder& e) {
      e.setComputePipelineState(overrun);
      e.setBuffer(target, 0, 0);
      e.dispatchThreadgroups(1, 64);
    });
    ASSERT_TRUE(device_->drain());
    EXPECT_GT(validationErrorCount(), before) << "a write past the buffer's end";
  }
  acceptValidationErrors();
}

TEST(NoDevice, ChildSeesNoDevice) {
  if (!testing::isChildTest())
    GTEST_SKIP() << "runs in the process NoDevice.DriverFileMissing starts";
  auto device = Device::systemDefault();
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().rfind("no device", 0), 0u) << device.error();
  EXPECT_FALSE(defaultDeviceName());
}

TEST(NoDevice, DriverFileMissing) {
  if (testing::isChildTest()) GTEST_SKIP();
  EXPECT_EQ(testing::runSelfWith("NoDevice.ChildSeesNoDevice", "VK_ICD_FILENAMES",
                                 "/nonexistent/ostvale_icd.json"),
            0);
}

// At exit a command buffer may be committed after everything else let go of
// the device (here from an exit handler that runs after the device's own),
// so that its completion drops the last reference on the completion thread.
// The process's device is never destroyed, so the process ends cleanly. (The
// child runs without the validation layer, whose own state is gone by then.)
std::shared_ptr<CommandQueue>* lateQueue = nullptr;

void commitAfterTheDeviceWasLetGo() {
  auto made = (*lateQueue)->commandBuffer();
  if (!made) std::_Exit(3);
  auto cb = std::move(*made);
  cb->addCompletedHandler(
      [](CommandBuffer&) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  cb->commit();
  delete lateQueue;
  lateQueue = nullptr;
  cb.reset();
  // Long enough for the completion thread to finish with the command buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(ProcessDevice, ChildCommitsAtExit) {
  if (!testing::isChildTest())
    GTEST_SKIP() << "runs in the process ProcessDevice.OutlivesLateCommandBuffers starts";
  std::atexit(commitAfterTheDeviceWasLetGo);  // before the device: runs after its exit handler
  auto device = Device::systemDefault();
  ASSERT_TRUE(device) << device.error();
  lateQueue = new std::shared_ptr<CommandQueue>(*(*device)->newCommandQueue());
}

TEST(ProcessDevice, OutlivesLateCommandBuffers) {
  if (testing::isChildTest()) GTEST_SKIP();
  EXPECT_EQ(testing::runSelfWith("ProcessDevice.ChildCommitsAtExit",
                                 {{"VK_INSTANCE_LAYERS", ""}, {"OSTVALE_VALIDATION", "0"}}),
            0);
}

}  // namespace
}  // namespace ostvale::gpu
