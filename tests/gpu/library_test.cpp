/*
 * Tests Library::compile, which turns one GLSL text into functions, one for each `#ifdef
 * STAGE_name` section, named by the text after the prefix. newFunction finds a function by that
 * bare name, or by name and stage when several stages share the name. Other tests cover compile
 * errors, and check that the interface reflected from the SPIR-V matches the binding and
 * push-constant layout in gpu/arguments.h. missingFeature and functionSections are tested directly
 * on plain inputs.
 */
#include "gpu/library.h"

#include <gtest/gtest.h>

#include <string>

#include "gpu/arguments.h"

namespace ostvale::gpu {
namespace {

// Three sections, one for each stage, so that a single compile yields a vertex, a fragment and a
// compute function.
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
  // Only the part of the macro after the stage prefix is a function name, so the full macro name
  // finds nothing.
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
  // Text with no `#ifdef STAGE_name` section yields no function, and the compile is expected to
  // fail with a message.
  auto library = Library::compile("#version 460\nvoid main() {}\n");
  ASSERT_FALSE(library);
  EXPECT_FALSE(library.error().empty());
}

// A vertex and a fragment function may share a name with each other and
// with a compute function; each stays reachable by its stage.
TEST(Library, FunctionsOfOneNameInSeveralStages) {
  auto library = Library::compile(R"(#version 460
#ifdef VERTEX_shade
void main() { gl_Position = vec4(0.0); }
#endif
#ifdef FRAGMENT_shade
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0); }
#endif
#ifdef COMPUTE_shade
layout(local_size_x = 1) in;
void main() {}
#endif
#ifdef COMPUTE_only
layout(local_size_x = 1) in;
void main() {}
#endif
)");
  ASSERT_TRUE(library) << library.error();
  for (FunctionStage stage :
       {FunctionStage::vertex, FunctionStage::fragment, FunctionStage::compute}) {
    // With the stage given, each of the three functions called "shade" can be reached.
    auto function = (*library)->newFunction("shade", stage);
    ASSERT_TRUE(function);
    EXPECT_EQ(function->stage(), stage);
  }
  // A bare name works only when one stage has it, as with "only".
  EXPECT_FALSE((*library)->newFunction("shade")) << "the name alone is ambiguous";
  EXPECT_TRUE((*library)->newFunction("only"));
}

// The macros of shaders/arguments.glsl put each argument where
// gpu/arguments.h says, and the layer reads them back from the SPIR-V.
TEST(Library, SharedIncludeAgreesWithTheLayer) {
  auto library = Library::compile(R"(#version 460
#include "grid.glsl"
#ifdef COMPUTE_everything
struct Record {
  vec4 a;
  float b[5];
};
BUFFER(0, readonly, float, plain)
LARGE_BUFFER(1, writeonly, vec4, 16, big)
BYTES(2, Record, record)
TEXTURE(3, picture)
WRITE_TEXTURE(4, canvas)
SAMPLER(1, linear)
ARGUMENTS_BEGIN
VALUE(5, uint, count)
VALUE(6, vec2, scale)
ARGUMENTS_END
void main() {
  if (outsideGrid()) return;
  uint i = threadPositionInGrid().x;
  vec4 seen = texture(sampler2D(picture, linear), scale);
  imageStore(canvas, ivec2(i, 0), seen);
  ELEMENT(big, i) = record.a * plain[i] + record.b[4] * float(count);
}
#endif
)");
  ASSERT_TRUE(library) << library.error();
  // interface() reads the bindings and push members back from the compiled SPIR-V. It does not
  // read them from the macros.
  auto reflected = (*library)->newFunction("everything")->interface();
  ASSERT_TRUE(reflected) << reflected.error();
  const ShaderInterface& s = *reflected;
  // Five resources plus one sampler make six bindings. VALUE arguments become push members, not
  // bindings.
  ASSERT_EQ(s.bindings.size(), 6u);
  auto at = [&](size_t i) { return s.bindings[i]; };
  EXPECT_EQ(at(0).binding, 0u);
  EXPECT_EQ(at(0).kind, BindingKind::storageBuffer);
  EXPECT_EQ(at(0).count, 1u);
  EXPECT_EQ(at(1).binding, 1u);
  // The array size of LARGE_BUFFER comes from a specialisation constant that is expected to equal
  // kWindowCount.
  EXPECT_EQ(at(1).countSpec, std::optional<uint32_t>(kWindowCount));
  EXPECT_EQ(at(2).binding, 2u);
  EXPECT_EQ(at(2).kind, BindingKind::uniformBlock);
  // A vec4 (16 bytes) plus five floats (20 bytes) gives 36. An array stride padded to 16 bytes
  // would give 16 + 80 = 96 instead.
  EXPECT_EQ(at(2).bytes, 36u) << "scalar layout, as C packs the record";
  EXPECT_EQ(at(3).binding, kTextureBinding + 3);
  EXPECT_EQ(at(3).kind, BindingKind::sampledTexture);
  EXPECT_EQ(at(4).binding, kTextureBinding + 4);
  EXPECT_EQ(at(4).kind, BindingKind::storageTexture);
  EXPECT_EQ(at(5).binding, kSamplerBinding + 1);
  EXPECT_EQ(at(5).kind, BindingKind::sampler);
  std::vector<std::pair<uint32_t, uint32_t>> push;
  for (const PushMember& m : s.pushMembers) push.emplace_back(m.offset, m.bytes);
  // count sits in slot 5 (4 bytes) and scale in slot 6 (8 bytes). The 12-byte member at
  // kGridOffset comes from grid.glsl, which outsideGrid and threadPositionInGrid use.
  EXPECT_EQ(push, (std::vector<std::pair<uint32_t, uint32_t>>{
                      {5 * kValueSlotBytes, 4}, {6 * kValueSlotBytes, 8}, {kGridOffset, 12}}));
  EXPECT_FALSE(s.fixedThreadgroup) << "the layer sets the threadgroup size";
}

TEST(Library, MissingFeaturesByCapability) {
  ShaderFeatures none;
  ShaderFeatures some;
  some.float16 = true;
  some.subgroupOperations = 0x1 | 0x4;  // basic, arithmetic
  struct Case {
    std::vector<uint32_t> capabilities;
    const ShaderFeatures& features;
    std::optional<std::string> missing;
  };
  // Each case gives the capabilities a module declares and the device's features. The expected
  // result is nullopt when the features cover every capability. Otherwise it is the name of an
  // uncovered one, with the device feature in parentheses where the string shows one.
  const Case cases[] = {
      {{1, 9}, none, "Float16 (shaderFloat16)"},
      {{1, 9}, some, std::nullopt},
      {{39}, some, "Int8 (shaderInt8)"},
      {{10}, some, "Float64 (shaderFloat64)"},
      {{4433}, some, "StorageBuffer16BitAccess"},
      {{61, 63}, some, std::nullopt},
      {{61, 64}, some, "GroupNonUniformBallot"},
      {{1, 50}, none, std::nullopt},  // Shader, ImageQuery: every device
  };
  for (const Case& c : cases) EXPECT_EQ(missingFeature(c.capabilities, c.features), c.missing);
}

TEST(Library, SectionNamesInTextOrder) {
  EXPECT_EQ(functionSections(kTwoStages), (std::vector<std::string>{"corner", "flat", "nothing"}));
  // Whitespace around `#` and `ifdef` is tolerated. Unknown prefixes and an empty name after
  // `COMPUTE_` are skipped.
  EXPECT_EQ(functionSections("  #  ifdef   COMPUTE_spaced\n#ifdef OTHER_x\n#ifdef COMPUTE_\n"),
            (std::vector<std::string>{"spaced"}));
}

}  // namespace
}  // namespace ostvale::gpu
