#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/buffer.h"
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
  EXPECT_TRUE(device_->hasUnifiedMemory());
  EXPECT_GE(device_->maxBufferLength(), uint64_t{536870912})
      << "the copy test needs 512 MiB buffers";
  EXPECT_GT(device_->limits().timestampPeriod, 0.0f);
}

TEST_F(GpuTest, BuffersOfBothStorageModes) {
  auto shared = device_->newBuffer(4096, StorageMode::shared);
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_NE((*shared)->contents(), nullptr);
  EXPECT_NE((*shared)->gpuAddress(), 0u);
  auto priv = device_->newBuffer(4096, StorageMode::privateStorage);
  ASSERT_TRUE(priv) << priv.error();
  EXPECT_EQ((*priv)->contents(), nullptr);
  EXPECT_NE((*priv)->gpuAddress(), 0u);

  auto empty = device_->newBuffer(0, StorageMode::shared);
  EXPECT_FALSE(empty);
  auto huge = device_->newBuffer(device_->maxBufferLength() + 1, StorageMode::shared);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("exceeds"), std::string::npos) << huge.error();
}

// The layer's promise that validation errors fail tests holds only if the
// layer is loaded and its messages reach the counter: provoke one.
TEST_F(GpuTest, ValidationLayerReportsMisuse) {
  if (!testing::validationRequested())
    GTEST_SKIP() << "runs under the gpu test group's validation layer";
  uint64_t before = validationErrorCount();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;  // invalid: a buffer must have a size
  info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (vkCreateBuffer(device_->vk(), &info, nullptr, &buffer) == VK_SUCCESS)
    vkDestroyBuffer(device_->vk(), buffer, nullptr);
  EXPECT_GT(validationErrorCount(), before);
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

}  // namespace
}  // namespace ostvale::gpu
