#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/device.h"
#include "gpu/library.h"
#include "gpu/pipeline.h"

namespace ostvale::gpu::testing {

inline bool validationRequested() {
  const char* value = std::getenv("OSTVALE_VALIDATION");
  return value && std::strcmp(value, "1") == 0;
}

// Base of every test that runs on the default device. When the test group
// runs under the validation layer, the layer must really be loaded and any
// error it reports during a test fails that test.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto device = Device::systemDefault();
    ASSERT_TRUE(device) << device.error();
    device_ = *device;
    if (validationRequested()) {
      ASSERT_TRUE(device_->validationEnabled()) << "validation layer not loaded";
    }
    errorsBefore_ = validationErrorCount();
  }

  void TearDown() override {
    if (!device_) return;
    (void)device_->drain();  // messages of work still in flight belong to this test
    EXPECT_EQ(validationErrorCount(), errorsBefore_)
        << "the validation layer reported errors (standard error)";
  }

  // For a test that provokes validation errors on purpose.
  void acceptValidationErrors() { errorsBefore_ = validationErrorCount(); }

  // The compute pipeline of `name` in `source`, or null after a failed expectation.
  std::shared_ptr<ComputePipeline> computePipeline(std::string_view source, const char* name) {
    auto library = device_->newLibrary(source);
    EXPECT_TRUE(library) << library.error();
    if (!library) return nullptr;
    auto function = (*library)->newFunction(name);
    EXPECT_TRUE(function) << name;
    if (!function) return nullptr;
    auto made = device_->newComputePipeline(*function);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  // A zero-filled shared buffer.
  std::shared_ptr<Buffer> sharedBuffer(uint64_t length) {
    auto buffer = device_->newBuffer(length, StorageMode::shared);
    EXPECT_TRUE(buffer) << buffer.error();
    if (!buffer) return nullptr;
    std::memset((*buffer)->contents(), 0, length);
    return *buffer;
  }

  // A new command buffer on a queue of the test's own.
  std::shared_ptr<CommandBuffer> commandBuffer(const CommandBufferDescriptor& descriptor = {}) {
    if (!queue_) queue_ = *device_->newCommandQueue();
    auto made = queue_->commandBuffer(descriptor);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  // Commits and waits; the final status.
  static CommandBuffer::Status run(CommandBuffer& commandBuffer) {
    commandBuffer.commit();
    auto waited = commandBuffer.waitUntilCompleted();
    EXPECT_TRUE(waited) << waited.error();
    return commandBuffer.status();
  }

  // One compute encoder filled by `encode`, committed and waited for.
  std::shared_ptr<CommandBuffer> runCompute(
      const std::function<void(ComputeCommandEncoder&)>& encode) {
    auto cb = commandBuffer();
    if (!cb) return nullptr;
    auto encoder = cb->computeCommandEncoder();
    encode(encoder);
    encoder.endEncoding();
    run(*cb);
    return cb;
  }

  template <class T>
  static const T* contents(const std::shared_ptr<Buffer>& buffer) {
    return static_cast<const T*>(buffer->contents());
  }

  std::shared_ptr<Device> device_;
  std::shared_ptr<CommandQueue> queue_;
  uint64_t errorsBefore_ = 0;
};

// Runs this test executable again with only `filter` selected and the
// variables of `settings` set in its environment, and returns its exit
// status. The device is made once per process, so a test that needs a
// different Vulkan environment runs in a fresh process. Everything the
// child needs is built before fork: the parent has threads, so the child may
// only exec.
inline int runSelfWith(const std::string& filter,
                       const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& [name, value] : settings)
      replaced = replaced || std::string_view(*e).starts_with(name + "=");
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  env.push_back("OSTVALE_CHILD_TEST=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filterFlag = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), filterFlag.data(), nullptr};

  pid_t child = fork();
  if (child == 0) {
    execve(self.c_str(), argv, envp.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int runSelfWith(const std::string& filter, const char* name, const char* value) {
  return runSelfWith(filter, {{name, value}});
}

// True inside the process that runSelfWith started.
inline bool isChildTest() { return std::getenv("OSTVALE_CHILD_TEST") != nullptr; }

}  // namespace ostvale::gpu::testing
