#pragma once

// The state of the upload that follows a run started from the window, and
// the care taken with what the results service sends back: its texts are
// shown and printed, and its run identifier becomes part of an address the
// browser opens.

#include <string>
#include <string_view>

namespace ostvale::app {

struct UploadPhase {
  enum class Kind { idle, sending, sent, failed, disabled };

  Kind kind = Kind::idle;
  // sent: the run's identifier; failed: what went wrong; otherwise empty.
  std::string text;

  static UploadPhase idle() { return {Kind::idle, {}}; }
  static UploadPhase sending() { return {Kind::sending, {}}; }
  static UploadPhase sent(std::string runId) { return {Kind::sent, std::move(runId)}; }
  static UploadPhase failed(std::string message) { return {Kind::failed, std::move(message)}; }
  static UploadPhase disabled() { return {Kind::disabled, {}}; }

  friend bool operator==(const UploadPhase&, const UploadPhase&) = default;
};

// Shown when a run from the window ends without the data an upload needs.
inline constexpr const char* kRunDataUnavailable = "The run data was not available for upload.";

// `text` without control characters (U+0000 to U+001F, U+007F to U+009F)
// and without the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069): a service's text can then neither break a
// printed line apart, nor steer the terminal, nor show its characters in
// another order than they are sent.
std::string stripControlCharacters(std::string_view text);

// A text of the results service as it is shown or printed: stripped as above
// and, like an unavailable figure's detail, cut to 160 user-perceived
// characters (its first 157 and "..."), so a long answer cannot make the
// window's status line thousands of lines tall.
std::string serviceLine(std::string_view text);

// The public page of run `runId`: `runPageBase` + "/runs/" + the identifier
// as one path segment, every byte outside A-Z, a-z, 0-9 and "-._~"
// percent-encoded, so the identifier can neither leave the runs folder nor
// add a query or a fragment.
std::string runPageAddress(std::string_view runPageBase, std::string_view runId);

// Whether `address` may be opened in the browser: an https address on the
// host of `runPageBase`.
bool isOpenableRunPage(std::string_view address, std::string_view runPageBase);

}  // namespace ostvale::app
