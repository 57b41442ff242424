#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/phases.h"
#include "llm/llm_config.h"
#include "llm/llm_records.h"

namespace ostvale::llm {

// The sample coefficient of variation in percent (sample standard deviation
// over the mean); absent for fewer than two values or a mean not above 0.
std::optional<double> llmCvPercent(const std::vector<double>& values);

// The modelled rates: 16 GFLOP per prefill token (two per parameter of an 8B
// model); decode streams the weights at 0.7 of the measured read bandwidth.
double llmPrefillTokensPerSecond(double gemmGflops);
double llmDecodeTokensPerSecond(double bandwidthGBs, double weightsGB);

// True when the "hw.memsize" text is a decimal number of at least 46.2e9
// bytes: enough memory for the 70B model's 42 GB of weights and its KV cache.
bool llmFits70B(const std::string& memsizeText);

// Measures the device's read bandwidth, FP16 and INT8 GEMM rates and
// KV-cache read bandwidth, checks the GEMMs against CPU references, and
// models prefill and decode token rates from them. Never fails as a whole:
// what cannot be measured is absent with its reason. Runs on the calling
// thread and calls `progress` there, always with phase llm.
LlmResults runLlmSuite(const std::optional<std::string>& seed,
                       const core::PhaseProgressFn& progress = {}, const LlmConfig& config = {});

}  // namespace ostvale::llm
