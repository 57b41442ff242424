#include "platform/process_arguments.h"

#include "platform/text_file.h"

namespace ostvale::platform {

std::vector<std::string> processArguments(const std::string& root) {
  std::vector<std::string> arguments;
  std::optional<std::string> cmdline = readTextFile(root, "proc/self/cmdline");
  if (!cmdline) return arguments;
  // Each argument ends with a NUL byte; an empty argument is still one.
  size_t start = 0;
  while (start < cmdline->size()) {
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    arguments.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace ostvale::platform
