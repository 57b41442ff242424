#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/device.h"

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
    device_->drain();  // messages of work still in flight belong to this test
    EXPECT_EQ(validationErrorCount(), errorsBefore_)
        << "the validation layer reported errors (standard error)";
  }

  // For a test that provokes validation errors on purpose.
  void acceptValidationErrors() { errorsBefore_ = validationErrorCount(); }

  std::shared_ptr<Device> device_;
  uint64_t errorsBefore_ = 0;
};

// Runs this test executable again with only `filter` selected and `name` set
// to `value` in its environment, and returns its exit status. The default
// device is made once per process, so a test that needs a different Vulkan
// environment runs in a fresh process. Everything the child needs is built
// before fork: the parent has threads, so the child may only exec.
inline int runSelfWith(const std::string& filter, const char* name, const char* value) {
  std::vector<std::string> env;
  std::string prefix = std::string(name) + "=";
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(prefix)) env.emplace_back(*e);
  env.push_back(prefix + value);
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

// True inside the process that runSelfWith started.
inline bool isChildTest() { return std::getenv("OSTVALE_CHILD_TEST") != nullptr; }

}  // namespace ostvale::gpu::testing
