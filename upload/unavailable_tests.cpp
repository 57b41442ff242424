/*
 * Builds the unavailableTests rows from three sources. Unavailable FPS scene keys expand through
 * sceneUnavailableTests into score keys. Failed correctness checks, noted by
 * failedCorrectnessNotes, void the score keys listed in correctnessScoreKeys unless a scene row
 * already names the key. Headline LLM figures missing from the llm member's JSON form get a row
 * with its stated reason or a fallback. Detail texts are capped by capDetail, which counts
 * grapheme clusters with ICU's character break iterator, so a cut never splits a character or a
 * combining sequence.
 */
#include "upload/unavailable_tests.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <set>

#include "llm/llm_json.h"
#include "upload/score_keys.h"

namespace ostvale::upload {
namespace {

// The 157 kept clusters plus the three dots of "..." make exactly 160.
constexpr size_t kDetailLimit = 160;
constexpr size_t kDetailKept = 157;

// The deleters close ICU objects on every return path; unique_ptr skips them when an open returned
// null.
struct TextClose {
  void operator()(UText* text) const { utext_close(text); }
};
struct BreakClose {
  void operator()(UBreakIterator* breaks) const { ubrk_close(breaks); }
};

// Byte offset of the end of each of the first `limit` grapheme clusters of
// UTF-8 `text` (fewer when it has fewer); nothing when ICU cannot run.
std::optional<std::vector<size_t>> clusterEnds(const std::string& text, size_t limit) {
  // The same status runs through both opens. ICU calls do nothing once it holds a failure, so one
  // check after both is enough.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextClose> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  std::unique_ptr<UBreakIterator, BreakClose> breaks(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return std::nullopt;
  ubrk_setUText(breaks.get(), utext.get(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<size_t> ends;
  ubrk_first(breaks.get());
  // With a UTF-8 UText, break positions are byte offsets, so each pushed value is the end offset
  // of one cluster.
  for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE && ends.size() < limit;
       end = ubrk_next(breaks.get())) {
    ends.push_back(static_cast<size_t>(end));
  }
  return ends;
}

UploadUnavailableTest row(std::string test, std::string detail) {
  return {std::move(test), kUnavailableReason, std::move(detail)};
}

}  // namespace

std::map<std::string, std::string> failedCorrectnessNotes(const core::BenchResults& results) {
  std::map<std::string, std::string> notes;
  if (!results.expanded) return notes;
  for (const auto& test : results.expanded->correctness.tests) {
    // Any other status is ignored. A later row with the same name overwrites an earlier one
    // through operator[].
    if (test.status == "failed") notes[test.name] = test.note;
  }
  return notes;
}

std::string capDetail(const std::string& text) {
  // A string of at most 160 bytes has at most 160 clusters, so ICU is not needed.
  if (text.size() <= kDetailLimit) return text;  // no more clusters than bytes
  // Asking for 161 ends is enough to tell whether there are more than 160. A failed ICU call
  // leaves the text uncut. For 200 ASCII bytes, ends[156] is 157, which gives 157 bytes plus
  // "...".
  std::optional<std::vector<size_t>> ends = clusterEnds(text, kDetailLimit + 1);
  if (!ends || ends->size() <= kDetailLimit) return text;
  return text.substr(0, (*ends)[kDetailKept - 1]) + "...";
}

std::vector<UploadUnavailableTest> sceneUnavailableTests(const std::string& key,
                                                         const std::string& reason) {
  if (reason.empty()) return {};
  std::vector<std::string> pieces;
  size_t at = key.find('@');
  // Splits at the first '@'. "RT Shadows@4K" gives the scene "RT Shadows" and "4K"; a bare
  // "Lighting" keeps the default 1080p. "@1440p" makes "1440p" the scene, which is unknown and
  // yields no rows.
  for (std::string piece : {key.substr(0, at), at == std::string::npos ? "" : key.substr(at + 1)}) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  std::string scene = pieces.empty() ? key : pieces[0];
  std::string resolution = pieces.size() > 1 ? pieces[1] : "1080p";

  std::string prefix = fpsScenePrefix(scene);
  // The std::set sorts the keys and drops duplicates. "RT Shadows" at 1080p gives
  // fpsRtShadows1080pAvg, fpsRtShadows1080pLow, fpsRtShadowsAvg and fpsRtShadowsLow.
  std::set<std::string> keys;
  bool rayTraced = scene == "RT Reflections" || scene == "RT Shadows";
  if (resolution == "1080p" && rayTraced) {
    keys.insert(prefix + "Avg");
    keys.insert(prefix + "Low");
  }
  if (!prefix.empty()) {
    keys.insert(prefix + resolution + "Avg");
    keys.insert(prefix + resolution + "Low");
  }
  std::vector<UploadUnavailableTest> rows;
  for (const std::string& test : keys) rows.push_back(row(test, reason));
  return rows;
}

std::string llmDetail(const std::optional<std::string>& reason, const std::string& fallback) {
  return capDetail(reason.value_or(fallback));
}

std::vector<UploadUnavailableTest> unavailableTests(
    const core::BenchResults& results, const std::map<std::string, std::string>& failedNotes) {
  std::vector<UploadUnavailableTest> rows;
  if (results.fps) {
    // A std::map already iterates its keys in byte (code-point) order.
    for (const auto& [key, reason] : results.fps->unavailableScenes) {
      for (UploadUnavailableTest& sceneRow : sceneUnavailableTests(key, reason)) {
        rows.push_back(std::move(sceneRow));
      }
    }
  }

  // Keys already covered by scene rows are skipped. Gates follow the table's order, and scores
  // follow their order within a gate.
  std::set<std::string> taken;
  for (const UploadUnavailableTest& sceneRow : rows) taken.insert(sceneRow.test);
  for (const CorrectnessGate& gate : correctnessScoreKeys()) {
    auto failed = failedNotes.find(std::string(gate.check));
    if (failed == failedNotes.end()) continue;
    for (std::string_view score : gate.scores) {
      if (taken.count(std::string(score)) != 0) continue;
      // Only the note is capped, so with the prefix the whole detail can exceed 160 characters.
      rows.push_back(row(std::string(score), kCorrectnessDetailPrefix + capDetail(failed->second)));
    }
  }

  if (results.llm) {
    // Read from the member as the document carries it, where a figure that
    // is not a finite number is left out with its reason: every headline
    // figure missing there gets its row.
    const nlohmann::json written = llm::llmResultsJson(*results.llm);
    auto reason = [&](const char* key) -> std::optional<std::string> {
      auto it = written.find(key);
      if (it == written.end()) return std::nullopt;
      return it->get<std::string>();
    };
    // Each fallback text applies when the JSON form gives no reason member for the missing figure.
    if (!written.contains("llmPrefillToks")) {
      rows.push_back(
          row("llmPrefillToks", llmDetail(reason("llmPrefillUnavailableReason"),
                                          "the FP16 prefill GEMM could not run on this device")));
    }
    if (!written.contains("llmDecodeToks8B")) {
      rows.push_back(
          row("llmDecodeToks8B",
              llmDetail(reason("llmDecodeUnavailableReason"),
                        "sustained device-memory read bandwidth could not be measured")));
    }
  }
  return rows;
}

}  // namespace ostvale::upload
