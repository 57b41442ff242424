#pragma once

#include <string>

namespace ostvale::core {

// printf formatting in the C locale whatever the process locale is: the
// window library sets the locale from the environment, and a report must
// never print "1,5".
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ostvale::core
