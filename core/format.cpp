/*
 * Formats printf-style text into a std::string under the C locale. ScopedCLocale switches the
 * calling thread to that locale and restores it afterwards, while vsnprintf runs twice, first to
 * measure and then to write.
 */
#include "core/format.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>

namespace ostvale::core {
namespace {

locale_t cLocale() {
  // This locale is created once and kept for the whole process.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// Switches this thread to the C locale for its lifetime.
class ScopedCLocale {
 public:
  ScopedCLocale() : previous_(uselocale(cLocale())) {}
  ~ScopedCLocale() { uselocale(previous_); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::string formatC(const char* format, ...) {
  ScopedCLocale scoped;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The measuring call consumes its va_list, so it is given a copy. A zero or negative length
  // leaves the result empty.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    // This drops the terminator that vsnprintf needed room for.
    out.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return out;
}

}  // namespace ostvale::core
