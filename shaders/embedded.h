#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ostvale::shaders {

// One shader source file carried inside the program.
struct EmbeddedShader {
  std::string_view name;  // file name in shaders/, e.g. "core_kernels.comp"
  std::string_view text;
};

std::span<const EmbeddedShader> all();

inline std::optional<std::string_view> find(std::string_view name) {
  for (const auto& shader : all())
    if (shader.name == name) return shader.text;
  return std::nullopt;
}

}  // namespace ostvale::shaders
