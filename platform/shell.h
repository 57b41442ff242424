#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostvale::platform {

// A hung system tool must not hang a run: past this the child is killed.
inline constexpr double kShellTimeoutSeconds = 10.0;

// Runs the executable at the absolute `path` with `arguments` (no shell is
// involved, so nothing in them is interpreted) and returns its standard
// output, trimmed of white space and line breaks. Standard error goes to
// /dev/null. Empty on any failure: no such program, output that is not
// UTF-8, or a child still running after `timeoutSeconds`.
std::string shell(const std::string& path, const std::vector<std::string>& arguments,
                  double timeoutSeconds = kShellTimeoutSeconds);

// Whether `bytes` is well-formed UTF-8 (no overlong forms or surrogates).
bool isValidUtf8(std::string_view bytes);

// `text` without leading and trailing spaces, tabs, line breaks.
std::string trimmed(std::string_view text);

}  // namespace ostvale::platform
