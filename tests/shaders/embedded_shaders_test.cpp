#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/library.h"
#include "shaders/embedded.h"

namespace ostvale {
namespace {

// Every function of every carried shader file compiles; a file without
// function sections is only read through #include by the others.
TEST(EmbeddedShaders, EveryFunctionCompiles) {
  int functions = 0;
  for (const auto& shader : shaders::all()) {
    SCOPED_TRACE(std::string(shader.name));
    auto names = gpu::functionSections(shader.text);
    if (names.empty()) {
      EXPECT_TRUE(std::string_view(shader.name).ends_with(".glsl"))
          << "a shader file holds no function";
      continue;
    }
    // Both ways a device may compile it: with and without non-uniform indexing.
    for (const std::vector<std::string>& defines :
         {std::vector<std::string>{}, {gpu::kNonUniformMacro}}) {
      auto library = gpu::Library::compile(shader.text, defines);
      ASSERT_TRUE(library) << library.error();
      EXPECT_EQ((*library)->functionNames().size(), names.size());
    }
    functions += static_cast<int>(names.size());
  }
  EXPECT_GT(functions, 0);
}

TEST(EmbeddedShaders, CoreKernelsHoldTheSixKernels) {
  auto text = shaders::find("core_kernels.comp");
  ASSERT_TRUE(text);
  auto library = gpu::Library::compile(*text);
  ASSERT_TRUE(library) << library.error();
  for (const char* name :
       {"fmaLoop", "fmaHalfLoop", "mmaLoop", "copyFloat4", "streamRead", "kvRead"}) {
    auto function = (*library)->newFunction(name);
    ASSERT_TRUE(function) << name;
    EXPECT_EQ(function->stage(), gpu::FunctionStage::compute);
  }
}

}  // namespace
}  // namespace ostvale
