/*
 * Decides whether the LLM suite prints verbose diagnostics, writes its messages to standard error,
 * and hashes a seed text into the generator's start state.
 */
#include "llm/llm_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process_arguments.h"

namespace ostvale::llm {

bool llmDevVerboseFor(const char* zrDev, const std::vector<std::string>& arguments) {
  // An unset variable arrives as null and then only the arguments count.
  if (zrDev != nullptr && std::strcmp(zrDev, "1") == 0) return true;
  for (const std::string& argument : arguments) {
    if (argument == "--dev") return true;
  }
  return false;
}

bool llmDevVerbose() {
  return llmDevVerboseFor(std::getenv("ZR_DEV"), platform::processArguments());
}

void llmLoud(const std::string& message) {
  std::string line = "LLM test set: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (llmDevVerbose()) {
    std::string plain = message + "\n";
    std::fwrite(plain.data(), 1, plain.size(), stderr);
  }
  std::fflush(stderr);
}

uint64_t llmSeedState(const std::optional<std::string>& seed) {
  const std::string& text = seed ? *seed : std::string(kDefaultLlmSeedText);
  uint64_t h = 0x4c4c4d4d5a3779b9ull;
  for (unsigned char byte : text) h = h * 33 + byte;
  // Mapped to 1 so the generator is never handed a zero state.
  return h == 0 ? 1 : h;
}

}  // namespace ostvale::llm
