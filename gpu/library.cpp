/*
 * Compiles a multi-function GLSL text into SPIR-V, one entry per function section. sections scans
 * the text line by line for `#ifdef <STAGE>_<name>` openers. Library::compile then compiles the
 * whole text once per section through compileFunction, which defines that section's macro, the
 * matching STAGE_ macro and the caller's defines, serves includes from the embedded shader files
 * and reflects the result's interface. Results sit in a process-wide cache guarded by a mutex,
 * keyed by source text and macro list. Device::newLibrary picks the defines from device features
 * before compiling.
 */
#include "gpu/library.h"

#include <shaderc/shaderc.h>

#include <cctype>
#include <mutex>
#include <string>
#include <utility>

#include "shaders/embedded.h"

namespace ostvale::gpu {
namespace {

struct Section {
  std::string name;
  FunctionStage stage;
};

constexpr std::pair<std::string_view, FunctionStage> kStagePrefixes[] = {
    {"COMPUTE_", FunctionStage::compute},
    {"VERTEX_", FunctionStage::vertex},
    {"FRAGMENT_", FunctionStage::fragment},
};

// Returns the empty string for a stage not in kStagePrefixes; compileFunction derives both the
// section macro and the STAGE_ macro from this prefix.
std::string_view prefixOf(FunctionStage stage) {
  for (const auto& [prefix, s] : kStagePrefixes)
    if (s == stage) return prefix;
  return "";
}

// A function section opens with a line `#ifdef <STAGE>_<name>`.
std::optional<Section> sectionOf(std::string_view line) {
  // Trims leading spaces and tabs in place, so `  #  ifdef COMPUTE_fmaProbe` parses the same as
  // the plain form.
  auto skipBlanks = [&] {
    size_t i = line.find_first_not_of(" \t");
    line = i == std::string_view::npos ? std::string_view() : line.substr(i);
  };
  skipBlanks();
  if (!line.starts_with("#")) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with("ifdef")) return std::nullopt;
  line.remove_prefix(5);
  skipBlanks();
  for (const auto& [prefix, stage] : kStagePrefixes) {
    if (!line.starts_with(prefix)) continue;
    std::string name;
    // The name ends at the first character that is neither alphanumeric nor '_', so `#ifdef
    // VERTEX_draw // x` yields draw, and a carriage return at the line's end is dropped.
    for (char ch : line.substr(prefix.size())) {
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) break;
      name += ch;
    }
    // A bare prefix such as `#ifdef COMPUTE_` is not a section.
    if (name.empty()) return std::nullopt;
    return Section{name, stage};
  }
  return std::nullopt;
}

std::vector<Section> sections(std::string_view source) {
  std::vector<Section> found;
  size_t pos = 0;
  // Each line runs from pos to the next newline, or to the end of the text for a last line without
  // one; matching lines are kept in text order, duplicates included.
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    if (auto section = sectionOf(source.substr(pos, end - pos))) found.push_back(*section);
    pos = end + 1;
  }
  return found;
}

shaderc_shader_kind kindOf(FunctionStage stage) {
  switch (stage) {
    case FunctionStage::compute:
      return shaderc_compute_shader;
    case FunctionStage::vertex:
      return shaderc_vertex_shader;
    case FunctionStage::fragment:
      return shaderc_fragment_shader;
  }
  // Reached only for a value outside the enum; each listed stage returns inside the switch.
  return shaderc_compute_shader;
}

// SPIR-V already built in this process, by source text and function name:
// the extended suite compiles the core kernels again, and tests compile the
// same texts many times.
struct Compiled {
  std::shared_ptr<const std::vector<uint32_t>> spirv;
  std::shared_ptr<const ShaderInterface> interface;  // null when it could not be read
  std::string interfaceError;
};

struct SpirvCache {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Compiled> entries;
};

SpirvCache& spirvCache() {
  static SpirvCache cache;
  return cache;
}

// Serves `#include "name"` from the embedded shader files.
shaderc_include_result* resolveInclude(void*, const char* requested, int, const char*, size_t) {
  // Each include gets its own heap record, which releaseInclude deletes once shaderc is done with
  // it.
  auto* result = new shaderc_include_result{};
  auto text = shaders::find(requested);
  static const std::string kMissing = "no embedded shader file of that name";
  if (text) {
    result->source_name = requested;
    result->source_name_length = std::char_traits<char>::length(requested);
    result->content = text->data();
    result->content_length = text->size();
  } else {
    // shaderc treats an empty source_name as a failed include and reports content as the reason;
    // kMissing is static, so its text outlives this call.
    result->source_name = "";
    result->content = kMissing.data();
    result->content_length = kMissing.size();
  }
  return result;
}

void releaseInclude(void*, shaderc_include_result* result) { delete result; }

// Shader compilers print one diagnostic per line; a caller reports the
// whole message as one line.
std::string compilerMessage(shaderc_compilation_result_t result, const std::string& name) {
  std::string text = shaderc_result_get_error_message(result);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "function " + name + ": compilation failed";
  return text;
}

struct Compiler {
  // Either initializer can return null, which compileFunction checks before use; the destructor
  // releases both on every return path.
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  ~Compiler() {
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
  }
};

Result<Compiled> compileFunction(std::string_view source, const std::string& name,
                                 FunctionStage stage, const std::vector<std::string>& defines) {
  std::string macro = std::string(prefixOf(stage)) + name;
  std::string key = macro;
  // The key joins the section macro and the defines with spaces, e.g. `COMPUTE_fmaProbe
  // DEVICE_NONUNIFORM_INDEXING`, so the same defines in another order make a separate entry.
  for (const std::string& define : defines) key += " " + define;
  std::pair<std::string, std::string> cacheKey{std::string(source), key};
  {
    // The lock covers only the lookup; compilation runs unlocked, so two threads may compile the
    // same key at once.
    std::lock_guard lock(spirvCache().mutex);
    if (auto found = spirvCache().entries.find(cacheKey); found != spirvCache().entries.end())
      return found->second;
  }
  Compiler c;
  if (!c.compiler || !c.options) return Error{"the shader compiler could not start"};
  shaderc_compile_options_set_target_env(c.options, shaderc_target_env_vulkan,
                                         shaderc_env_version_vulkan_1_3);
  shaderc_compile_options_set_optimization_level(c.options, shaderc_optimization_level_performance);
  shaderc_compile_options_set_include_callbacks(c.options, resolveInclude, releaseInclude, nullptr);
  shaderc_compile_options_add_macro_definition(c.options, macro.data(), macro.size(), "1", 1);
  // Drops the prefix's trailing underscore: COMPUTE_ gives STAGE_COMPUTE.
  std::string stageMacro =
      "STAGE_" + std::string(prefixOf(stage)).substr(0, prefixOf(stage).size() - 1);
  shaderc_compile_options_add_macro_definition(c.options, stageMacro.data(), stageMacro.size(), "1",
                                               1);
  for (const std::string& define : defines)
    shaderc_compile_options_add_macro_definition(c.options, define.data(), define.size(), "1", 1);
  shaderc_compilation_result_t result = shaderc_compile_into_spv(
      c.compiler, source.data(), source.size(), kindOf(stage), name.c_str(), "main", c.options);
  // Frees the shaderc result on every return, including the failure path after compilerMessage has
  // copied its text.
  struct Release {
    shaderc_compilation_result_t r;
    ~Release() { shaderc_result_release(r); }
  } release{result};
  if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success)
    return Error{compilerMessage(result, name)};
  const auto* words = reinterpret_cast<const uint32_t*>(shaderc_result_get_bytes(result));
  // shaderc reports the length in bytes; dividing by four gives the count of 32-bit SPIR-V words.
  std::vector<uint32_t> code(words, words + shaderc_result_get_length(result) / sizeof(uint32_t));
  // A function the layer cannot bind still compiles; its pipeline fails with the reason.
  auto interface = reflectShader(code);
  Compiled compiled{
      std::make_shared<const std::vector<uint32_t>>(std::move(code)),
      interface ? std::make_shared<const ShaderInterface>(std::move(*interface)) : nullptr,
      interface ? "" : "function " + name + ": " + interface.error()};
  std::lock_guard lock(spirvCache().mutex);
  // emplace keeps an entry another thread inserted first; this call still returns its own result.
  spirvCache().entries.emplace(std::move(cacheKey), compiled);
  return compiled;
}

}  // namespace

std::vector<std::string> functionSections(std::string_view source) {
  std::vector<std::string> names;
  for (const Section& section : sections(source)) names.push_back(section.name);
  return names;
}

Result<std::shared_ptr<Library>> Library::compile(std::string_view source,
                                                  const std::vector<std::string>& defines) {
  auto library = std::make_shared<Library>();
  for (const Section& section : sections(source)) {
    const std::string& name = section.name;
    // A section repeated with the same name and stage hits the cache, and emplace below keeps the
    // first one.
    auto compiled = compileFunction(source, name, section.stage, defines);
    if (!compiled) return Error{compiled.error()};
    Function function;
    function.name_ = name;
    function.stage_ = section.stage;
    function.spirv_ = compiled->spirv;
    function.interface_ = compiled->interface;
    function.interfaceError_ = compiled->interfaceError;
    library->functions_.emplace(std::pair{name, section.stage}, std::move(function));
  }
  // A text with no section line is an error rather than an empty library.
  if (library->functions_.empty()) return Error{"the source holds no function section"};
  return library;
}

std::optional<Function> Library::newFunction(std::string_view name,
                                             std::optional<FunctionStage> stage) const {
  std::optional<Function> found;
  for (const auto& [key, function] : functions_) {
    // With a stage given, the map holds at most one match; without one, a name used by both a
    // vertex and a fragment function yields nothing.
    if (key.first != name || (stage && key.second != *stage)) continue;
    if (found) return std::nullopt;  // the name alone is ambiguous
    found = function;
  }
  return found;
}

std::vector<std::string> Library::functionNames() const {
  std::vector<std::string> names;
  // Names come in map order (by name, then stage) and repeat once per stage that shares them.
  for (const auto& [key, function] : functions_) names.push_back(key.first);
  return names;
}

Result<std::shared_ptr<Library>> Device::newLibrary(std::string_view source) {
  std::vector<std::string> defines;
  // Windows of a LARGE_BUFFER may differ between neighbouring threads; where
  // the device says so, the index is marked non-uniform (shaders/arguments.glsl).
  if (features_.storageBufferArrayNonUniformIndexing) defines.push_back(kNonUniformMacro);
  return Library::compile(source, defines);
}

}  // namespace ostvale::gpu
