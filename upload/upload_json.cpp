#include "upload/upload_json.h"

#include <cmath>

#include "platform/shell.h"
#include "upload/corventide_upload.h"
#include "upload/json_fields.h"

namespace ostvale::upload {
namespace {

using nlohmann::json;

UploadError encodingError(const std::string& what) {
  return {UploadError::Kind::encoding, "The results could not be encoded: " + what + "."};
}

// The first value JSON cannot carry, as "where is what"; nothing when all
// numbers are finite and all texts (member names included) are UTF-8.
std::optional<std::string> firstUnwritable(const json& value, const std::string& path) {
  switch (value.type()) {
    case json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return path + " is not a finite number";
      return std::nullopt;
    case json::value_t::string:
      if (!platform::isValidUtf8(value.get_ref<const std::string&>())) {
        return path + " is not UTF-8 text";
      }
      return std::nullopt;
    case json::value_t::array:
      for (size_t i = 0; i < value.size(); ++i) {
        auto found = firstUnwritable(value[i], path + "[" + std::to_string(i) + "]");
        if (found) return found;
      }
      return std::nullopt;
    case json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it) {
        std::string at = path.empty() ? it.key() : path + "." + it.key();
        if (!platform::isValidUtf8(it.key())) return "a member name in " + path + " is not UTF-8";
        auto found = firstUnwritable(it.value(), at);
        if (found) return found;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The "llm" member never holds a number that is not finite: its own JSON
// form leaves such a figure out with its reason, and the upload goes on.
UploadResult<json> uploadPayloadJson(const UploadPayload& payload) {
  json out = json_fields::toJson(payload);
  if (auto problem = firstUnwritable(out, "")) return encodingError(*problem);
  return out;
}

UploadResult<std::string> compactJsonText(const json& value) {
  // nlohmann's objects keep their members in a std::map, so they come out in
  // byte order of the names at every depth; it never escapes "/".
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& error) {
    return encodingError(error.what());
  }
}

UploadResult<std::string> CorventideUpload::encode(const UploadPayload& payload) {
  UploadResult<json> document = uploadPayloadJson(payload);
  if (!document) return document.error();
  return compactJsonText(*document);
}

std::optional<UploadPayload> uploadPayloadFromJson(const json& in) {
  UploadPayload payload;
  if (!json_fields::fromJson(in, payload)) return std::nullopt;
  return payload;
}

}  // namespace ostvale::upload
