#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostvale::platform {

// `dir` and `name` joined by exactly one "/", whatever either brings.
std::string joinPath(std::string_view dir, std::string_view name);

// The whole text of the file at `path` under `root` (a directory that stands
// in for "/"); nothing when it cannot be read. Files under /proc report a size
// of 0, so this reads to end of file rather than trusting the size.
std::optional<std::string> readTextFile(const std::string& root, std::string_view path);

// The first line of a file under `root`, stripped; empty when unreadable.
// The usual shape of a /sys attribute.
std::string readAttribute(const std::string& root, std::string_view path);

// The pieces of `text` between line breaks, empty pieces dropped.
std::vector<std::string_view> splitLines(std::string_view text);

// `text` without any of the characters of `blanks` at either end.
std::string_view stripChars(std::string_view text, std::string_view blanks);

// `text` without spaces and tabs at either end.
inline std::string_view stripBlanks(std::string_view text) { return stripChars(text, " \t\r"); }

// The value of the first "key: value" line of a report, stripped; blanks may
// stand between the key and the colon, as in /proc/cpuinfo. A line that has
// nothing after its colon gives the empty text. No such line: empty.
std::string hardwareField(std::string_view report, std::string_view key);

// The CPU numbers of a kernel CPU list such as "0-3,8,10-11"; nothing when
// the text is not such a list.
std::optional<std::vector<int>> parseCpuList(std::string_view text);

}  // namespace ostvale::platform
