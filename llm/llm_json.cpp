/*
 * Converts LLM results to and from nlohmann::json. On writing, withFiniteFigures first copies the
 * record and clears every non-finite figure along with the figures tied to it. put then writes
 * only optionals that hold a value, so an absent figure becomes an absent key. On reading, get
 * accepts a missing key and rejects a wrong type, require also demands the key, and readList
 * parses an array element by element. One failure anywhere makes the whole read return nothing,
 * and reading does not reapply the finiteness cleanup.
 */
#include "llm/llm_json.h"

#include <cmath>
#include <limits>
#include <string>

namespace ostvale::llm {
namespace {

using nlohmann::json;

// An empty optional writes no key at all, not a null.
void put(json& out, const char* key, const std::optional<double>& value) {
  if (value) out[key] = *value;
}
void put(json& out, const char* key, const std::optional<int64_t>& value) {
  if (value) out[key] = *value;
}
void put(json& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

// Reading: each returns false when the key is present with the wrong type,
// or missing while required.
bool get(const json& in, const char* key, std::optional<double>& out) {
  auto it = in.find(key);
  if (it == in.end()) return true;
  // Integers count as numbers too, so 3 reads as 3.0.
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}
bool get(const json& in, const char* key, std::optional<int64_t>& out) {
  auto it = in.find(key);
  if (it == in.end()) return true;
  // Checked first because is_number_integer is true for unsigned values as well; an unsigned value
  // above INT64_MAX, such as 9223372036854775808, would not fit.
  if (it->is_number_unsigned()) {
    if (it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
  } else if (!it->is_number_integer()) {
    return false;
  }
  out = it->get<int64_t>();
  return true;
}
bool get(const json& in, const char* key, std::optional<std::string>& out) {
  auto it = in.find(key);
  if (it == in.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}
template <typename T>
bool require(const json& in, const char* key, T& out) {
  std::optional<T> value;
  // contains is checked first because get returns true on a missing key and leaves value empty,
  // which the dereference below cannot take.
  if (!in.contains(key) || !get(in, key, value)) return false;
  out = *value;
  return true;
}

std::optional<LlmDecodePoint> decodePointFromJson(const json& in) {
  LlmDecodePoint point;
  // bytes and method must be present; bandwidthGBs may be missing.
  if (!in.is_object() || !require(in, "bytes", point.bytes) ||
      !get(in, "bandwidthGBs", point.bandwidthGBs) || !require(in, "method", point.method)) {
    return std::nullopt;
  }
  return point;
}

std::optional<LlmPrefillShape> prefillShapeFromJson(const json& in) {
  LlmPrefillShape shape;
  // promptTokens and method are required; both figures are optional.
  if (!in.is_object() || !require(in, "promptTokens", shape.promptTokens) ||
      !get(in, "gemmGflops", shape.gemmGflops) || !get(in, "prefillToks", shape.prefillToks) ||
      !require(in, "method", shape.method)) {
    return std::nullopt;
  }
  return shape;
}

template <typename T, typename Read>
bool readList(const json& in, const char* key, std::vector<T>& out, Read read) {
  auto it = in.find(key);
  // A missing key or a non-array fails, so both lists are required when reading; an empty array is
  // accepted.
  if (it == in.end() || !it->is_array()) return false;
  for (const json& element : *it) {
    std::optional<T> value = read(element);
    // One bad element fails the list; elements already appended stay in out, but the caller then
    // discards the whole record.
    if (!value) return false;
    out.push_back(std::move(*value));
  }
  return true;
}

// JSON has no NaN or infinity. A figure that is not finite is written like
// one that was not measured: absent, with the reason where the record has a
// field for it, and the figures that stand or fall with it absent too.
constexpr const char* kNotFinite = "the measurement gave no finite number";

bool notFinite(const std::optional<double>& value) { return value && !std::isfinite(*value); }

void explain(std::optional<std::string>& reason) {
  // A reason that is already set is kept; only an empty one receives kNotFinite.
  if (!reason) reason = kNotFinite;
}

// A list element keeps its reason in its method text.
LlmDecodePoint withFiniteFigures(LlmDecodePoint point) {
  if (notFinite(point.bandwidthGBs)) {
    point.bandwidthGBs.reset();
    point.method = kNotFinite;
  }
  return point;
}

LlmPrefillShape withFiniteFigures(LlmPrefillShape shape) {
  // The two figures go together: if either is not finite, both are dropped.
  if (notFinite(shape.gemmGflops) || notFinite(shape.prefillToks)) {
    shape.gemmGflops.reset();
    shape.prefillToks.reset();
    shape.method = kNotFinite;
  }
  return shape;
}

LlmResults withFiniteFigures(LlmResults r) {
  if (notFinite(r.llmPrefillToks) || notFinite(r.llmPrefillGflops)) {
    r.llmPrefillToks.reset();
    r.llmPrefillGflops.reset();
    explain(r.llmPrefillUnavailableReason);
  }
  // A non-finite decode bandwidth or 8B estimate also takes buffer bytes, the 70B estimate and the
  // unified-memory bandwidth with it, even when those are finite.
  if (notFinite(r.llmDecodeBandwidthGBs) || notFinite(r.llmDecodeToks8B)) {
    r.llmDecodeBandwidthGBs.reset();
    r.llmDecodeBufferBytes.reset();
    r.llmDecodeToks8B.reset();
    r.llmDecodeToks70B.reset();
    r.llmUnifiedMemoryBandwidthGBs.reset();
    explain(r.llmDecodeUnavailableReason);
  }
  // Dropped alone without setting a reason, leaving the other decode figures in place.
  if (notFinite(r.llmDecodeToks70B)) r.llmDecodeToks70B.reset();
  if (notFinite(r.llmInt8GemmTops)) {
    r.llmInt8GemmTops.reset();
    r.llmInt8GemmMethod.reset();
    explain(r.llmInt8GemmUnavailableReason);
  }
  if (notFinite(r.llmFp8GemmTflops)) {
    r.llmFp8GemmTflops.reset();
    explain(r.llmFp8GemmUnavailableReason);
  }
  if (notFinite(r.llmKvCacheBandwidthGBs)) {
    r.llmKvCacheBandwidthGBs.reset();
    r.llmKvCacheBytes.reset();
    r.llmKvCacheMethod.reset();
    explain(r.llmKvCacheUnavailableReason);
  }
  if (notFinite(r.llmUnifiedMemoryBandwidthGBs)) r.llmUnifiedMemoryBandwidthGBs.reset();
  if (notFinite(r.llmPrefillRepeatabilityCVPercent)) r.llmPrefillRepeatabilityCVPercent.reset();
  if (notFinite(r.llmDecodeRepeatabilityCVPercent)) r.llmDecodeRepeatabilityCVPercent.reset();
  // The repeatability method goes once neither CV figure remains, whether cleared here or never
  // set.
  if (!r.llmPrefillRepeatabilityCVPercent && !r.llmDecodeRepeatabilityCVPercent) {
    r.llmRepeatabilityMethod.reset();
  }
  if (notFinite(r.llmNpuTops)) {
    r.llmNpuTops.reset();
    explain(r.llmNpuUnavailableReason);
  }
  if (notFinite(r.llmTokensPerWatt)) {
    r.llmTokensPerWatt.reset();
    explain(r.llmTokensPerWattUnavailableReason);
  }
  return r;
}

}  // namespace

json llmDecodePointJson(const LlmDecodePoint& element) {
  // The results cleanup leaves the lists untouched, so each element is cleaned here.
  const LlmDecodePoint point = withFiniteFigures(element);
  json out = json::object();
  // bytes and method are always written, matching what decodePointFromJson requires.
  out["bytes"] = point.bytes;
  put(out, "bandwidthGBs", point.bandwidthGBs);
  out["method"] = point.method;
  return out;
}

json llmPrefillShapeJson(const LlmPrefillShape& element) {
  const LlmPrefillShape shape = withFiniteFigures(element);
  json out = json::object();
  out["promptTokens"] = shape.promptTokens;
  put(out, "gemmGflops", shape.gemmGflops);
  put(out, "prefillToks", shape.prefillToks);
  out["method"] = shape.method;
  return out;
}

json llmResultsJson(const LlmResults& results) {
  const LlmResults r = withFiniteFigures(results);
  json out = json::object();
  put(out, "llmPrefillToks", r.llmPrefillToks);
  put(out, "llmDecodeToks8B", r.llmDecodeToks8B);
  put(out, "llmDecodeToks70B", r.llmDecodeToks70B);
  // The three text fields are written unconditionally, since reading requires them.
  out["llmModel"] = r.llmModel;
  out["llmMethod"] = r.llmMethod;
  out["llmFormula"] = r.llmFormula;
  put(out, "llmPrefillGflops", r.llmPrefillGflops);
  put(out, "llmDecodeBandwidthGBs", r.llmDecodeBandwidthGBs);
  put(out, "llmDecodeBufferBytes", r.llmDecodeBufferBytes);
  // Both lists are written even when empty, because reading requires both keys.
  json points = json::array();
  for (const LlmDecodePoint& point : r.llmDecodePoints) points.push_back(llmDecodePointJson(point));
  out["llmDecodePoints"] = std::move(points);
  json shapes = json::array();
  for (const LlmPrefillShape& shape : r.llmPrefillShapes) {
    shapes.push_back(llmPrefillShapeJson(shape));
  }
  out["llmPrefillShapes"] = std::move(shapes);
  put(out, "llmPrefillUnavailableReason", r.llmPrefillUnavailableReason);
  put(out, "llmDecodeUnavailableReason", r.llmDecodeUnavailableReason);
  put(out, "llmInt8GemmTops", r.llmInt8GemmTops);
  put(out, "llmInt8GemmMethod", r.llmInt8GemmMethod);
  put(out, "llmInt8GemmUnavailableReason", r.llmInt8GemmUnavailableReason);
  put(out, "llmFp8GemmTflops", r.llmFp8GemmTflops);
  put(out, "llmFp8GemmUnavailableReason", r.llmFp8GemmUnavailableReason);
  put(out, "llmKvCacheBandwidthGBs", r.llmKvCacheBandwidthGBs);
  put(out, "llmKvCacheBytes", r.llmKvCacheBytes);
  put(out, "llmKvCacheMethod", r.llmKvCacheMethod);
  put(out, "llmKvCacheUnavailableReason", r.llmKvCacheUnavailableReason);
  put(out, "llmUnifiedMemoryBandwidthGBs", r.llmUnifiedMemoryBandwidthGBs);
  put(out, "llmUnifiedMemoryMethod", r.llmUnifiedMemoryMethod);
  put(out, "llmPrefillRepeatabilityCVPercent", r.llmPrefillRepeatabilityCVPercent);
  put(out, "llmDecodeRepeatabilityCVPercent", r.llmDecodeRepeatabilityCVPercent);
  put(out, "llmRepeatabilityMethod", r.llmRepeatabilityMethod);
  put(out, "llmNpuTops", r.llmNpuTops);
  put(out, "llmNpuMethod", r.llmNpuMethod);
  put(out, "llmNpuUnavailableReason", r.llmNpuUnavailableReason);
  put(out, "llmTokensPerWatt", r.llmTokensPerWatt);
  put(out, "llmTokensPerWattMethod", r.llmTokensPerWattMethod);
  put(out, "llmTokensPerWattUnavailableReason", r.llmTokensPerWattUnavailableReason);
  return out;
}

std::optional<LlmResults> llmResultsFromJson(const json& in) {
  if (!in.is_object()) return std::nullopt;
  LlmResults r;
  // The && chain stops at the first failure; keys not named here are never looked up, so extra
  // keys are ignored.
  bool ok = get(in, "llmPrefillToks", r.llmPrefillToks) &&
            get(in, "llmDecodeToks8B", r.llmDecodeToks8B) &&
            get(in, "llmDecodeToks70B", r.llmDecodeToks70B) &&
            require(in, "llmModel", r.llmModel) && require(in, "llmMethod", r.llmMethod) &&
            require(in, "llmFormula", r.llmFormula) &&
            get(in, "llmPrefillGflops", r.llmPrefillGflops) &&
            get(in, "llmDecodeBandwidthGBs", r.llmDecodeBandwidthGBs) &&
            get(in, "llmDecodeBufferBytes", r.llmDecodeBufferBytes) &&
            readList(in, "llmDecodePoints", r.llmDecodePoints, decodePointFromJson) &&
            readList(in, "llmPrefillShapes", r.llmPrefillShapes, prefillShapeFromJson) &&
            get(in, "llmPrefillUnavailableReason", r.llmPrefillUnavailableReason) &&
            get(in, "llmDecodeUnavailableReason", r.llmDecodeUnavailableReason) &&
            get(in, "llmInt8GemmTops", r.llmInt8GemmTops) &&
            get(in, "llmInt8GemmMethod", r.llmInt8GemmMethod) &&
            get(in, "llmInt8GemmUnavailableReason", r.llmInt8GemmUnavailableReason) &&
            get(in, "llmFp8GemmTflops", r.llmFp8GemmTflops) &&
            get(in, "llmFp8GemmUnavailableReason", r.llmFp8GemmUnavailableReason) &&
            get(in, "llmKvCacheBandwidthGBs", r.llmKvCacheBandwidthGBs) &&
            get(in, "llmKvCacheBytes", r.llmKvCacheBytes) &&
            get(in, "llmKvCacheMethod", r.llmKvCacheMethod) &&
            get(in, "llmKvCacheUnavailableReason", r.llmKvCacheUnavailableReason) &&
            get(in, "llmUnifiedMemoryBandwidthGBs", r.llmUnifiedMemoryBandwidthGBs) &&
            get(in, "llmUnifiedMemoryMethod", r.llmUnifiedMemoryMethod) &&
            get(in, "llmPrefillRepeatabilityCVPercent", r.llmPrefillRepeatabilityCVPercent) &&
            get(in, "llmDecodeRepeatabilityCVPercent", r.llmDecodeRepeatabilityCVPercent) &&
            get(in, "llmRepeatabilityMethod", r.llmRepeatabilityMethod) &&
            get(in, "llmNpuTops", r.llmNpuTops) && get(in, "llmNpuMethod", r.llmNpuMethod) &&
            get(in, "llmNpuUnavailableReason", r.llmNpuUnavailableReason) &&
            get(in, "llmTokensPerWatt", r.llmTokensPerWatt) &&
            get(in, "llmTokensPerWattMethod", r.llmTokensPerWattMethod) &&
            get(in, "llmTokensPerWattUnavailableReason", r.llmTokensPerWattUnavailableReason);
  if (!ok) return std::nullopt;
  return r;
}

}  // namespace ostvale::llm
