/*
 * Reads small kernel text files under a root directory and parses their common shapes.
 * readTextFile reads a whole file with repeated reads; readAttribute and the line and strip
 * helpers cut out its first useful line; hardwareField finds a "key: value" line; and parseCpuList
 * expands kernel CPU ranges into numbers. None of them keeps state between calls.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/unique_fd.h"

namespace ostvale::platform {
namespace {

// Far beyond any /proc or /sys text we read (cpuinfo of a large server is a
// few hundred KiB); a file past it is not one of those.
constexpr size_t kMaxTextBytes = 8u << 20;

// Wider than any kernel's CPU numbering; guards against a malformed list.
constexpr int kMaxCpuRange = 1 << 16;

std::optional<int> parseCpuNumber(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects trailing text, empty input and negatives, so "3x", "" and "-1" all give nothing.
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string joinPath(std::string_view dir, std::string_view name) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // Trailing slashes of dir and leading slashes of name are dropped first, so joinPath("/",
  // "proc") gives "/proc" and joinPath("/a/", "/b") gives "/a/b".
  if (dir == "/") return "/" + std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

std::optional<std::string> readTextFile(const std::string& root, std::string_view path) {
  std::string full = joinPath(root, path);
  UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    // Stops once the text passes kMaxTextBytes, so a file that never ends cannot grow the string
    // without bound.
    if (text.size() > kMaxTextBytes) return std::nullopt;
  }
}

std::string readAttribute(const std::string& root, std::string_view path) {
  auto text = readTextFile(root, path);
  if (!text) return {};
  auto lines = splitLines(*text);
  return lines.empty() ? std::string{} : std::string(stripBlanks(lines.front()));
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Empty lines are dropped, so "a\n\nb\n" gives two lines.
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view stripChars(std::string_view text, std::string_view blanks) {
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string hardwareField(std::string_view report, std::string_view key) {
  if (key.empty()) return {};
  for (std::string_view line : splitLines(report)) {
    line = stripBlanks(line);
    // A key that begins a longer key, such as "cpu" before "cpu MHz", matches only when blanks and
    // then a colon follow it.
    if (line.substr(0, key.size()) != key) continue;
    std::string_view rest = line.substr(key.size());
    size_t colon = rest.find_first_not_of(" \t");
    if (colon == std::string_view::npos || rest[colon] != ':') continue;
    return std::string(stripBlanks(rest.substr(colon + 1)));
  }
  return {};
}

std::optional<std::vector<int>> parseCpuList(std::string_view text) {
  size_t last = text.find_last_not_of(" \t\r\n");
  // Trailing line breaks are cut first, because stripBlanks leaves \n in place.
  text = stripBlanks(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
  std::vector<int> cpus;
  if (text.empty()) return cpus;
  while (true) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    size_t dash = item.find('-');
    auto first = parseCpuNumber(item.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : parseCpuNumber(item.substr(dash + 1));
    // A reversed range such as "3-1", a non-number, or a range wider than kMaxCpuRange fails the
    // whole list; "0-3,8" gives 0, 1, 2, 3, 8.
    if (!first || !last || *last < *first || *last - *first > kMaxCpuRange) return std::nullopt;
    for (int cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
    if (comma == std::string_view::npos) return cpus;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace ostvale::platform
