#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/device.h"
#include "gpu/result.h"

namespace ostvale::gpu {

enum class FunctionStage { compute, vertex, fragment };

inline constexpr const char* kSplitFmaMacro = "DEVICE_SPLITS_FMA";

// One entry point of a library, compiled to SPIR-V.
class Function {
 public:
  const std::string& name() const { return name_; }
  FunctionStage stage() const { return stage_; }
  const std::vector<uint32_t>& spirv() const { return *spirv_; }

 private:
  friend class Library;
  std::string name_;
  FunctionStage stage_ = FunctionStage::compute;
  std::shared_ptr<const std::vector<uint32_t>> spirv_;
};

// A GLSL text holding several functions. Each function sits in a section
// `#ifdef COMPUTE_<name>` (or VERTEX_, FRAGMENT_) … `#endif` that defines
// main(); the library compiles the text once per function with that macro
// defined, as a shader of that stage.
// Shared code outside the sections is compiled with every function, and
// `#include "file"` reads the other embedded shader files.
//
// A device whose fma() rounds the product before the add (lavapipe does)
// compiles with DEVICE_SPLITS_FMA defined, so a text can keep its fused
// results there (see shaders/core_kernels.comp).
class Library {
 public:
  // Compiles every function of `source` with each of `defines` set to 1;
  // the first compiler message on failure.
  static Result<std::shared_ptr<Library>> compile(std::string_view source,
                                                  const std::vector<std::string>& defines = {});

  // The function of that name; nothing when the text has no such section.
  std::optional<Function> newFunction(std::string_view name) const;
  std::vector<std::string> functionNames() const;

 private:
  std::map<std::string, Function, std::less<>> functions_;
};

// The names of a text's function sections, in text order.
std::vector<std::string> functionSections(std::string_view source);

}  // namespace ostvale::gpu
