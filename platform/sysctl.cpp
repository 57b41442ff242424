#include "platform/sysctl.h"

#include <unistd.h>

#include <functional>
#include <map>

namespace ostvale::platform {
namespace {

using Reader = std::function<std::string(const std::string& root)>;

const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> table{
      {"hw.ncpu",
       [](const std::string&) {
         long n = sysconf(_SC_NPROCESSORS_ONLN);
         return n > 0 ? std::to_string(n) : std::string{};
       }},
  };
  return table;
}

}  // namespace

std::string sysctl(const std::string& name, const std::string& root) {
  auto found = readers().find(name);
  return found == readers().end() ? std::string{} : found->second(root);
}

}  // namespace ostvale::platform
