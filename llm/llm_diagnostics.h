#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostvale::llm {

// True when "ZR_DEV" is exactly "1" or an argument is exactly "--dev".
bool llmDevVerboseFor(const char* zrDev, const std::vector<std::string>& arguments);

// The switch of the verbose diagnostics, read from the environment and the
// process's command line at every use.
bool llmDevVerbose();

// Writes "LLM test set: " and the message as one line to standard error;
// with the verbose diagnostics on, the message alone follows as a second
// line. The suite keeps no log file.
void llmLoud(const std::string& message);

// The text hashed when the run has no seed.
inline constexpr const char* kDefaultLlmSeedText = "ostvale-corventide-llm";

// The start state of the test-data generator for a seed text: h = h * 33 +
// byte over the text's bytes (unsigned) from 0x4c4c4d4d5a3779b9, wrapping;
// never 0. An empty text is hashed like any other.
uint64_t llmSeedState(const std::optional<std::string>& seed);

}  // namespace ostvale::llm
