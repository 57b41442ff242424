#include "core/model_estimates.h"

namespace ostvale::core {
namespace {

struct ModelSize {
  const char* name;
  double sizeGB;  // weights read per token, decimal GB
};

constexpr ModelSize kModelSizes[] = {
    {"8B, 4-bit", 4.4},
    {"8B, fp16", 16},
    {"32B, 4-bit", 17.6},
    {"70B, 4-bit", 38.5},
};

// Decode never reaches the full measured bandwidth.
constexpr double kBandwidthEfficiency = 0.7;

}  // namespace

std::vector<ModelEstimate> modelEstimates(double bandwidthGBs) {
  std::vector<ModelEstimate> estimates;
  if (!(bandwidthGBs > 0)) return estimates;
  double effective = bandwidthGBs * kBandwidthEfficiency;
  for (const ModelSize& size : kModelSizes) {
    estimates.push_back(ModelEstimate{size.name, size.sizeGB, effective / size.sizeGB});
  }
  return estimates;
}

}  // namespace ostvale::core
