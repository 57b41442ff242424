#pragma once

// The `unavailableTests` rows of the upload document: every score or LLM
// figure without a valid value, with the reason "hardware" and a readable
// detail, so that a missing or voided figure is not read as a slow machine.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "upload/upload_status.h"

namespace ostvale::upload {

inline constexpr const char* kUnavailableReason = "hardware";
inline constexpr const char* kCorrectnessDetailPrefix = "seeded correctness check failed: ";

// Check name -> note of every correctness row whose status is exactly
// "failed" (a later row of the same name wins); empty without extended
// results.
std::map<std::string, std::string> failedCorrectnessNotes(const core::BenchResults& results);

// `text` when it has at most 160 user-perceived characters (grapheme
// clusters), else its first 157 followed by "...".
std::string capDetail(const std::string& text);

// The rows of one unavailable-scene key ("scene@resolution", or a bare scene
// name for 1080p): the per-resolution keys and, for a ray-traced scene at
// 1080p, its headline keys; sorted, each with `reason` uncut. None when the
// reason is empty or the scene is unknown.
std::vector<UploadUnavailableTest> sceneUnavailableTests(const std::string& key,
                                                         const std::string& reason);

// `reason` when present, else `fallback`, capped.
std::string llmDetail(const std::optional<std::string>& reason, const std::string& fallback);

// All rows of a run: scene rows (keys in code-point order), then the voided
// scores of failed checks not already listed, then the headline LLM figures
// the document's `llm` member leaves out (not measured, or not finite).
std::vector<UploadUnavailableTest> unavailableTests(
    const core::BenchResults& results, const std::map<std::string, std::string>& failedNotes);

}  // namespace ostvale::upload
