#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/device.h"
#include "gpu/result.h"
#include "gpu/shader_interface.h"

namespace ostvale::gpu {

enum class FunctionStage { compute, vertex, fragment };

// Defined when the device indexes arrays of storage buffers per thread
// (shaders/arguments.glsl marks LARGE_BUFFER window indices non-uniform).
inline constexpr const char* kNonUniformMacro = "DEVICE_NONUNIFORM_INDEXING";

// One entry point of a library, compiled to SPIR-V, with what it reads.
class Function {
 public:
  const std::string& name() const { return name_; }
  FunctionStage stage() const { return stage_; }
  const std::vector<uint32_t>& spirv() const { return *spirv_; }
  // What the function reads, or why the layer cannot tell (then no pipeline
  // can be made from it).
  Result<ShaderInterface> interface() const {
    if (!interface_) return Error{interfaceError_};
    return *interface_;
  }

 private:
  friend class Library;
  std::string name_;
  FunctionStage stage_ = FunctionStage::compute;
  std::shared_ptr<const std::vector<uint32_t>> spirv_;
  std::shared_ptr<const ShaderInterface> interface_;
  std::string interfaceError_;
};

// A GLSL text holding several functions. Each function sits in a section
// `#ifdef COMPUTE_<name>` (or VERTEX_, FRAGMENT_) … `#endif` that defines
// main(); the library compiles the text once per function with that macro
// defined (and STAGE_COMPUTE, STAGE_VERTEX or STAGE_FRAGMENT), as a shader
// of that stage. Shared code outside the sections is
// compiled with every function, and `#include "file"` reads the other
// embedded shader files (arguments.glsl, grid.glsl; see them for how a
// function declares its arguments). A vertex and a fragment function may
// share a name, and either may share one with a compute function.
//
// SPIR-V is kept per text, function and defines for the life of the
// process, so compiling the same text again costs nothing.
class Library {
 public:
  // Compiles every function of `source` with each of `defines` set to 1;
  // the first compiler message on failure.
  static Result<std::shared_ptr<Library>> compile(std::string_view source,
                                                  const std::vector<std::string>& defines = {});

  // The function of that name and stage; without a stage, the one function
  // of that name (nothing when the name is missing or names several).
  std::optional<Function> newFunction(std::string_view name,
                                      std::optional<FunctionStage> stage = std::nullopt) const;
  std::vector<std::string> functionNames() const;

 private:
  std::map<std::pair<std::string, FunctionStage>, Function> functions_;
};

// The names of a text's function sections, in text order.
std::vector<std::string> functionSections(std::string_view source);

}  // namespace ostvale::gpu
