#pragma once

// Writing and reading records that list their fields through a static
// `fields(record, visit)`: the JSON key of a field is its name, an absent
// optional is left out when writing, and a missing or null member reads as
// absent. Records nest, and hold vectors, string-keyed maps and the LLM
// record in its own JSON form.

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "llm/llm_json.h"

namespace ostvale::upload::json_fields {

using nlohmann::json;

// Writing. Numbers are stored as they are, not finite ones included; the
// document's encoder refuses those before any text is made.
inline json toJson(double value) { return value; }
inline json toJson(int64_t value) { return value; }
inline json toJson(bool value) { return value; }
inline json toJson(const std::string& value) { return value; }
inline json toJson(const llm::LlmResults& value) { return llm::llmResultsJson(value); }
template <class T>
json toJson(const std::vector<T>& values);
template <class T>
json toJson(const std::map<std::string, T>& values);
template <class R>
json toJson(const R& record);

template <class T>
void putField(json& out, const char* key, const T& value) {
  out[key] = toJson(value);
}
template <class T>
void putField(json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = toJson(*value);
}

template <class T>
json toJson(const std::vector<T>& values) {
  json out = json::array();
  for (const T& value : values) out.push_back(toJson(value));
  return out;
}
template <class T>
json toJson(const std::map<std::string, T>& values) {
  json out = json::object();
  for (const auto& [key, value] : values) out[key] = toJson(value);
  return out;
}
template <class R>
json toJson(const R& record) {
  json out = json::object();
  R::fields(record, [&](const char* key, const auto& field) { putField(out, key, field); });
  return out;
}

// Reading: false when the value has the wrong type.
inline bool fromJson(const json& in, double& out) {
  if (!in.is_number()) return false;
  out = in.get<double>();
  return true;
}
inline bool fromJson(const json& in, int64_t& out) {
  if (in.is_number_integer() && !in.is_number_unsigned()) {
    out = in.get<int64_t>();
    return true;
  }
  if (!in.is_number_unsigned() ||
      in.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return false;
  }
  out = static_cast<int64_t>(in.get<uint64_t>());
  return true;
}
inline bool fromJson(const json& in, bool& out) {
  if (!in.is_boolean()) return false;
  out = in.get<bool>();
  return true;
}
inline bool fromJson(const json& in, std::string& out) {
  if (!in.is_string()) return false;
  out = in.get<std::string>();
  return true;
}
inline bool fromJson(const json& in, llm::LlmResults& out) {
  std::optional<llm::LlmResults> value = llm::llmResultsFromJson(in);
  if (!value) return false;
  out = std::move(*value);
  return true;
}
template <class T>
bool fromJson(const json& in, std::vector<T>& out);
template <class T>
bool fromJson(const json& in, std::map<std::string, T>& out);
template <class R>
bool fromJson(const json& in, R& record);

template <class T>
bool readField(const json& in, const char* key, T& field) {
  auto it = in.find(key);
  return it != in.end() && fromJson(*it, field);
}
template <class T>
bool readField(const json& in, const char* key, std::optional<T>& field) {
  field.reset();
  auto it = in.find(key);
  if (it == in.end() || it->is_null()) return true;
  T value{};
  if (!fromJson(*it, value)) return false;
  field = std::move(value);
  return true;
}

template <class T>
bool fromJson(const json& in, std::vector<T>& out) {
  if (!in.is_array()) return false;
  out.clear();
  for (const json& element : in) {
    T value{};
    if (!fromJson(element, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}
template <class T>
bool fromJson(const json& in, std::map<std::string, T>& out) {
  if (!in.is_object()) return false;
  out.clear();
  for (auto it = in.begin(); it != in.end(); ++it) {
    T value{};
    if (!fromJson(it.value(), value)) return false;
    out.emplace(it.key(), std::move(value));
  }
  return true;
}
template <class R>
bool fromJson(const json& in, R& record) {
  if (!in.is_object()) return false;
  bool ok = true;
  R::fields(record, [&](const char* key, auto& field) { ok = ok && readField(in, key, field); });
  return ok;
}

}  // namespace ostvale::upload::json_fields
