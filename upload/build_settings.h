#pragma once

#include <string_view>

namespace ostvale::upload {

// The results-service settings this program was built with (the OSTVALE_*
// cache variables of the build, see cmake/UploadSettings.cmake). The upload
// key is a secret: it signs requests and is never shown, logged or put into
// an error text.
struct BuildSettings {
  std::string_view uploadKey;            // empty: uploads are disabled
  std::string_view serviceHost;          // host of the seed and upload endpoints
  std::string_view runPageBase;          // public origin of the run pages, no trailing "/"
  std::string_view downloadHost;         // named in the no-upload-key message
  std::string_view machineIdentitySalt;  // 27 characters, hashed before the hardware id
};

const BuildSettings& buildSettings();

}  // namespace ostvale::upload
