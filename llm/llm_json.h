#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "llm/llm_records.h"

namespace ostvale::llm {

// The "llm" member of the upload document: one key per field, an absent
// optional left out entirely (no key, no null). `correctnessNote` is never
// written. JSON has no NaN or infinity: a figure that is not finite is left
// out like one that was not measured, with its reason (the element's method,
// or the record's reason field, which then says so unless it has a reason
// already), and so are the figures derived from it.
nlohmann::json llmResultsJson(const LlmResults& results);
nlohmann::json llmDecodePointJson(const LlmDecodePoint& point);
nlohmann::json llmPrefillShapeJson(const LlmPrefillShape& shape);

// Reads that form back; absent when a required key is missing or any key
// holds the wrong type. `correctnessNote` comes back absent.
std::optional<LlmResults> llmResultsFromJson(const nlohmann::json& json);

}  // namespace ostvale::llm
