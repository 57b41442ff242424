#pragma once

// The JSON form of the upload document: one object per record, one member
// per written field named like the field, absent optionals left out (never
// null), members sorted by name at every depth, no white space, "/" written
// as it is. CorventideUpload::encode (corventide_upload.h) gives the bytes.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "upload/upload_error.h"
#include "upload/upload_payload.h"

namespace ostvale::upload {

// The document as a JSON value, or an `encoding` error naming the first
// number that is not finite or text that is not UTF-8 (JSON can carry
// neither, and a figure must never turn into null on the way).
UploadResult<nlohmann::json> uploadPayloadJson(const UploadPayload& payload);

// The compact text of a JSON value with its members in byte order of their
// names; an `encoding` error when a string is not UTF-8.
UploadResult<std::string> compactJsonText(const nlohmann::json& value);

// Reads the document back from its JSON form: a missing or null optional
// member gives an absent field; a missing required member or a value of the
// wrong type gives nothing. The program itself never reads a document; the
// test service does.
std::optional<UploadPayload> uploadPayloadFromJson(const nlohmann::json& json);

}  // namespace ostvale::upload
