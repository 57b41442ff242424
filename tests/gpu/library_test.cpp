#include "gpu/library.h"

#include <gtest/gtest.h>

#include <string>

namespace ostvale::gpu {
namespace {

constexpr const char* kTwoStages = R"(#version 460
#ifdef VERTEX_corner
void main() { gl_Position = vec4(float(gl_VertexIndex), 0.0, 0.0, 1.0); }
#endif
#ifdef FRAGMENT_flat
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0); }
#endif
#ifdef COMPUTE_nothing
layout(local_size_x = 1) in;
void main() {}
#endif
)";

TEST(Library, EachSectionIsOneFunctionOfItsStage) {
  auto library = Library::compile(kTwoStages);
  ASSERT_TRUE(library) << library.error();
  struct Case {
    const char* name;
    FunctionStage stage;
  };
  for (Case c : {Case{"corner", FunctionStage::vertex}, Case{"flat", FunctionStage::fragment},
                 Case{"nothing", FunctionStage::compute}}) {
    auto function = (*library)->newFunction(c.name);
    ASSERT_TRUE(function) << c.name;
    EXPECT_EQ(function->stage(), c.stage) << c.name;
    EXPECT_FALSE(function->spirv().empty());
    EXPECT_EQ(function->spirv()[0], 0x07230203u) << "SPIR-V magic number";
  }
  EXPECT_FALSE((*library)->newFunction("missing"));
  EXPECT_FALSE((*library)->newFunction("VERTEX_corner"));
}

TEST(Library, CompileErrorGivesTheCompilersMessage) {
  std::string broken = R"(#version 460
#ifdef COMPUTE_broken
layout(local_size_x = 1) in;
void main() { undeclaredName = 1; }
#endif
)";
  auto library = Library::compile(broken);
  ASSERT_FALSE(library);
  EXPECT_NE(library.error().find("undeclaredName"), std::string::npos) << library.error();
  EXPECT_NE(library.error().find("broken:4"), std::string::npos)
      << "names the function and line: " << library.error();
}

TEST(Library, TextWithoutSectionsIsAnError) {
  auto library = Library::compile("#version 460\nvoid main() {}\n");
  ASSERT_FALSE(library);
  EXPECT_FALSE(library.error().empty());
}

TEST(Library, SectionNamesInTextOrder) {
  EXPECT_EQ(functionSections(kTwoStages), (std::vector<std::string>{"corner", "flat", "nothing"}));
  EXPECT_EQ(functionSections("  #  ifdef   COMPUTE_spaced\n#ifdef OTHER_x\n#ifdef COMPUTE_\n"),
            (std::vector<std::string>{"spaced"}));
}

}  // namespace
}  // namespace ostvale::gpu
