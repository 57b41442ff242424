/*
 * Reads the machine's identity strings from os-release and /sys files under a root. A small
 * unquote helper backs osReleaseValue, which osNameAndVersion calls for its fallbacks, while the
 * model readers take the first line of DMI and block device attributes.
 */
#include "platform/system_info.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/text_file.h"

namespace ostvale::platform {
namespace {

// Shell-style quoting as os-release allows it: "..." with backslash escapes,
// '...' taken literally, or a bare word.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash drops itself and keeps the next character, so \$ gives $; a backslash as the
      // last character is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

std::string osReleaseValue(std::string_view osRelease, std::string_view key) {
  for (std::string_view line : splitLines(osRelease)) {
    line = stripBlanks(line);
    // The character after the key must be '=', so the key NAME does not match a NAME_X line.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return std::string(stripBlanks(unquote(line.substr(key.size() + 1))));
  }
  return {};
}

std::string osNameAndVersion(const std::string& root) {
  auto text = readTextFile(root, "etc/os-release");
  if (!text) text = readTextFile(root, "usr/lib/os-release");
  if (!text) return {};
  std::string pretty = osReleaseValue(*text, "PRETTY_NAME");
  if (!pretty.empty()) return pretty;
  std::string name = osReleaseValue(*text, "NAME");
  std::string version = osReleaseValue(*text, "VERSION_ID");
  // When one part is missing, the other is returned alone with no space; both missing gives the
  // empty text.
  if (name.empty() || version.empty()) return name + version;
  return name + " " + version;
}

std::string systemModelName(const std::string& root) {
  return readAttribute(root, "sys/class/dmi/id/product_name");
}

std::string systemModelIdentifier(const std::string& root) {
  return readAttribute(root, "sys/class/dmi/id/board_name");
}

std::string storageModel(const std::string& root) {
  std::error_code error;
  std::vector<std::string> names;
  std::filesystem::directory_iterator it(joinPath(root, "sys/block"), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    names.push_back(it->path().filename().string());
  // Sorting makes the result independent of directory order; nvme0n1, for one, comes before sda.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string model = readAttribute(root, "sys/block/" + name + "/device/model");
    if (!model.empty()) return model;
  }
  return {};
}

}  // namespace ostvale::platform
